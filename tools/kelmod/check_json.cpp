// The JSON view of the findings (schema in tools/README.md): every record of findings.h, member for
// member. Paths are relative to the mod folder with '/' on every system, so two systems checking the
// same folder write the same document but for `modFolder`.
#include "assets/model_file.h"
#include "kelmod/check.h"
#include "kelmod/json_writer.h"
#include "kelmod/paths.h"

#ifndef KEL_VERSION
#error "KEL_VERSION comes from the project's version (CMake)"
#endif

namespace {

// Any value other than the two known formats gives "none", so `format` is a string for every model
// file, also for one that was refused.
const char* FormatName(std::uint32_t kind) {
  return kind == kModelFormatChunk ? "chunk" : kind == kModelFormatBasic ? "basic" : "none";
}

}  // namespace

// One JsonWriter takes the whole document in order: Key() names the value that comes next,
// Member() writes name and value together, and each Begin needs its End at the same depth. The
// findings are only read, so a changed member name or nesting here changes the schema.
std::string CheckJson(const Findings& r) {
  JsonWriter j;
  j.BeginObject();
  j.Member("schemaVersion", Findings::kSchemaVersion);
  j.Member("toolVersion", KEL_VERSION);
  j.Member("modFolder", ShownPath(r.modFolder));

  // Counted once for the three members built on it, which therefore agree: with 0 errors and 2
  // warnings the verdict is "warnings" while `loadsCompletely` is still true. Notes alone leave
  // the verdict at "ok".
  const int errors = r.Count(Severity::Error);
  j.Key("result").BeginObject();
  j.Member("verdict", errors ? "errors" : r.Count(Severity::Warning) ? "warnings" : "ok");
  j.Member("loadsCompletely", errors == 0);
  // Depends on `stoppedAt` alone and not on the counts, so errors and a completed start-up can
  // stand in one document.
  j.Member("startupCompletes", r.stoppedAt.empty());
  j.Key("stoppedAt");
  if (r.stoppedAt.empty()) j.Null();
  else j.String(r.stoppedAt);
  j.Member("stopMessage", r.stopMessage);
  j.Member("patchesWritten", r.patchesWritten);
  j.Member("errors", errors).Member("warnings", r.Count(Severity::Warning)).Member("notes", r.Count(Severity::Note));
  // Follow-on problems are included, so this is the length of the `problems` array further down,
  // not the number of causes.
  j.Member("problemCount", static_cast<int>(r.problems.size()));
  j.EndObject();

  j.Key("config").BeginObject();
  j.Member("path", r.configPath).Member("found", r.configFound);
  // Outfit and model share one shape but for the name of the id; `outfitId` and `characterSet` are
  // the names the verdicts use too, so a change here has to be made there.
  const auto selection = [&](const char* name, const SelectionReport& s, const char* idName) {
    j.Key(name).BeginObject().Member("value", s.value).Member("source", s.source).Member(idName, s.id).EndObject();
  };
  selection("outfit", r.outfit, "outfitId");
  selection("model", r.model, "characterSet");
  j.Member("chestJiggle", r.chestJiggle);
  j.Key("jiggleTuning").BeginArray();
  for (const JiggleTuningReport& t : r.jiggleTuning) {
    j.BeginObject().Member("section", t.section).Member("key", t.key).Member("value", t.value).Member("builtIn", t.builtIn);
    j.Key("line");
    // Lines count from 1, so 0 or less stands for no line and becomes null.
    if (t.line > 0) j.Number(t.line);
    else j.Null();
    j.EndObject();
  }
  j.EndArray();
  j.EndObject();

  j.Key("tree").BeginArray();
  for (const TreeEntry& t : r.tree)
    j.BeginObject()
        .Member("path", t.path)
        .Member("folder", t.folder)
        .Member("state", FileStateName(t.state))
        .Member("role", t.role)
        .Member("reason", t.reason)
        .EndObject();
  j.EndArray();

  j.Key("modelFolders").BeginArray();
  for (const ModelFolderReport& f : r.modelFolders) {
    j.BeginObject().Member("role", f.role).Member("folder", f.folder).Member("found", f.found);
    j.Key("files").BeginArray();
    for (const ModelFileReport& m : f.files)
      j.BeginObject()
          .Member("path", m.path)
          .Member("loaded", m.loaded)
          .Member("failure", m.failure)
          .Member("format", FormatName(m.format))
          .Member("labels", static_cast<int>(m.labels))
          .Member("nodes", static_cast<int>(m.nodes))
          .Member("size", static_cast<std::int64_t>(m.size))
          .EndObject();
    j.EndArray().EndObject();
  }
  j.EndArray();

  j.Key("nodes").BeginArray();
  for (const TreeNode& n : r.nodes) {
    j.BeginObject().Member("file", n.file).Member("parent", n.parent).Member("depth", n.depth).Member("label", n.label);
    j.Key("indices").BeginArray();
    for (std::int32_t i : n.indices) j.Int(i);
    j.EndArray();
    j.Member("model", n.model).Member("vertices", n.vertices).Member("chunks", n.chunks);
    j.Key("uses").BeginArray();
    for (const std::string& u : n.uses) j.String(u);
    j.EndArray().EndObject();
  }
  j.EndArray();

  j.Key("nodeIndexMap").BeginObject();
  j.Member("path", r.nodeIndexPath).Member("found", r.nodeIndexFound).Member("built", r.nodeIndexBuilt);
  j.Key("entries").BeginArray();
  for (const NodeIndexEntry& e : r.nodeIndex) {
    j.BeginObject().Member("key", e.key).Member("line", e.line);
    j.Key("index");
    // A malformed key has no index; null keeps it from being taken for a real one such as 0, and
    // `key` still shows the text.
    if (e.keyValid) j.Int(e.index);
    else j.Null();
    j.Member("keyExact", e.keyExact)
        .Member("label", e.label)
        .Member("defined", e.defined)
        .Member("used", e.used)
        .Member("file", e.file);
    j.EndObject();
  }
  j.EndArray();
  j.Key("undefinedLabels").BeginArray();
  for (const std::string& l : r.undefinedLabels) j.String(l);
  j.EndArray().EndObject();

  j.Key("neededNodes").BeginArray();
  // `walks` holds the record's `depth`: the name differs from the struct's, so a search for one
  // does not find the other.
  for (const NeededNode& n : r.neededNodes)
    j.BeginObject()
        .Member("index", n.index)
        .Member("use", n.use)
        .Member("required", n.required)
        .Member("present", n.present)
        .Member("walks", n.depth)
        .Member("child", n.child)
        .Member("grandchild", n.grandchild)
        .Member("detail", n.detail)
        .Member("ok", n.ok)
        .EndObject();
  j.EndArray();

  j.Key("animationLists").BeginArray();
  for (const AnimationListReport& l : r.animationLists) {
    j.BeginObject()
        .Member("table", l.table)
        .Member("folder", l.folder)
        .Member("path", l.path)
        .Member("found", l.found)
        .Member("reached", l.reached)
        .Member("complete", l.complete)
        .Member("encoding", l.encoding);
    j.Key("entries").BeginArray();
    for (const AnimationEntry& e : l.entries) {
      j.BeginObject().Member("number", e.number).Member("section", e.section).Member("line", e.line);
      // An animation without a section gets only `number`, `section` and `line`, so a reader has
      // to test `section` before asking for the rest. EndObject() stands after the condition
      // because it closes both shapes.
      if (e.section)
        j.Member("motionFile", e.motionFile)
            .Member("loaded", e.loaded)
            .Member("failure", e.failure)
            .Member("motionNodes", e.motionNodes)
            .Member("hierarchyNodes", e.hierarchyNodes)
            .Member("model", e.model)
            .Member("nodePresent", e.nodePresent)
            .Member("property", e.property)
            .Member("propertyText", e.propertyText)
            .Member("nextAnimation", e.nextAnimation)
            .Member("nextAnimationText", e.nextAnimationText)
            .Member("transitionSpeed", e.transitionSpeed)
            .Member("transitionSpeedText", e.transitionSpeedText)
            .Member("animationSpeed", e.animationSpeed)
            .Member("animationSpeedText", e.animationSpeedText);
      j.EndObject();
    }
    j.EndArray().EndObject();
  }
  j.EndArray();

  j.Key("numberErrors").BeginArray();
  for (const NumberError& e : r.numberErrors)
    j.BeginObject()
        .Member("file", e.file)
        .Member("line", e.line)
        .Member("section", e.section)
        .Member("key", e.key)
        .Member("value", e.value)
        .Member("error", e.error)
        .Member("stopsStartup", e.stopsStartup)
        .EndObject();
  j.EndArray();

  // `requested` tells two empty lists apart: true means the outfit and character have none, false
  // that start-up stopped before asking.
  j.Key("textureRedirections").BeginObject().Member("requested", r.redirectionsRequested);
  j.Key("entries").BeginArray();
  for (const RedirectionReport& d : r.redirections)
    j.BeginObject()
        .Member("source", d.source)
        .Member("replacement", d.replacement)
        .Member("path", d.path)
        .Member("exists", d.exists)
        .EndObject();
  j.EndArray().EndObject();

  j.Key("problems").BeginArray();
  // A problem's `id` is its position in r.problems, and `cause` and the `causes` list refer to
  // problems by that number. Skipping or sorting entries here would make those references point at
  // the wrong problem.
  for (std::size_t i = 0; i < r.problems.size(); ++i) {
    const Finding& p = r.problems[i];
    j.BeginObject().Member("id", static_cast<int>(i)).Member("severity", SeverityName(p.severity)).Member("code", p.code);
    j.Member("file", p.file);
    j.Key("line");
    if (p.line > 0) j.Int(p.line);
    else j.Null();
    j.Key("offset");
    // Offset 0 is the first byte of a file and valid, so only a negative offset means none, unlike
    // the line above.
    if (p.offset >= 0) j.Int(p.offset);
    else j.Null();
    j.Member("field", p.field).Member("message", p.message).Member("suggestion", p.suggestion);
    j.Key("cause");
    // Cause 0 is the first problem, so the test has to include it; a negative value marks a
    // problem that follows from no other.
    if (p.cause >= 0) j.Int(p.cause);
    else j.Null();
    j.Member("followOnCount", p.followOnCount);
    j.EndObject();
  }
  j.EndArray();

  j.Key("causes").BeginArray();
  // Ids into `problems`, in the order Causes() gives. Notes stay in, where the text view drops
  // them unless it is verbose.
  for (int c : r.Causes()) j.Int(c);
  j.EndArray();

  j.Key("verdicts").BeginArray();
  for (const Verdict& v : r.verdicts)
    j.BeginObject()
        .Member("outfit", v.outfit)
        .Member("model", v.model)
        .Member("outfitId", v.outfitId)
        .Member("characterSet", v.characterSet)
        .Member("errors", v.errors)
        .Member("warnings", v.warnings)
        .Member("startupCompletes", v.startupCompletes)
        .Member("firstCause", v.firstCause)
        .EndObject();
  j.EndArray();
  j.EndObject();
  return j.Text() + "\n";
}
