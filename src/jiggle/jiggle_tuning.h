// The numbers that shape each jiggle part, and the optional config.ini sections an author tunes them
// in. Every key left out keeps the built-in value, bit for bit, and a value that does not convert or
// is out of range is ignored for its key alone: a tuning slip never stops the mod from loading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IniDocument;

// Bounds are strict: a vertex on a face of a box is outside it. x, y, z of the part's own space.
struct JiggleBox {
  float low[3];
  float high[3];
};

// x' = x + |forward w y|, y' = y - shrink |w y|, z' = z + |side w| z, for the part's deflection w.
struct JiggleBulge {
  float forward, shrink, side;
};

// The three joints of a chain, as distances from the node's origin along its axis; they increase.
struct JiggleJoints {
  float d1, d2, d3;
};

// Chest (type 13) and inner chest (type 14). The inner chest has only the outer box and bulge.
struct JiggleChestTuning {
  float startAmplitude;
  float keep;            // amplitude factor per frame while |amplitude| is above smallAmplitude
  float smallKeep;       // the factor at or below it
  float smallAmplitude;
  float stopBelow;       // an amplitude below this becomes 0
  float maxAmplitude;    // the deflection's clamp
  std::int32_t phaseStep;
  std::int32_t phaseOffset;  // angle units added to the phase for the sine
  float forcedSpeed;     // the speed while the host forces the chest (its flag bit 0x100)
  JiggleBox tipBox;      // type 13: vertices inside stay at rest
  JiggleBox middleBox;   // type 13: the middle bulge
  JiggleBulge middleBulge;
  JiggleBox outerBox;    // the outer bulge; for type 14 its only box
  JiggleBulge outerBulge;
};

// A chain and the vertices that ride on it: x below belowX and (where it counts) |z| above beyondZ.
struct JiggleChainRegion {
  float belowX;
  float beyondZ;
  JiggleJoints joints;
};

// Main part, type 18 (character sets 0 and 2) or 19 (set 1), with the excitation of its set.
struct JiggleChainTuning {
  float startAmplitude;
  float keep;            // amplitude factor per frame
  float stopBelow;
  float maxAmplitude;
  std::int32_t phaseStep;
  double bendStrength;   // tan of the bend angle per unit of sine times amplitude
  float smoothing;       // share of the previous output kept each frame
  float slowSmoothing;   // the share while the countdown of slowFrames runs
  std::int32_t slowFrames;
  float speedScale;      // speed = speedScale x the main anchor's travel in a frame
  float fastSpeed;       // from this speed on the phase gets a kick
  double fastKick;       // the kick: fastKick + fastKickRandom x a random value in [0, 1)
  double fastKickRandom;
  float mediumSpeed;     // above this (and below fastSpeed) the phase is set to mediumPhase
  std::int32_t mediumPhase;
  // Type 18: first the centre chain (x below belowX), then the outer chain (x below belowX and |z|
  // above beyondZ, tested first). Type 19: first the back chain (x below belowX), then the side chain
  // along +-z (|z| above beyondZ, tested first).
  JiggleChainRegion first;
  JiggleChainRegion second;
};

struct JiggleTuning {
  JiggleChestTuning chest;
  JiggleChestTuning innerChest;
  JiggleChainTuning main;        // type 18
  JiggleChainTuning mainDravik;  // type 19
};

// The values the module has always used.
const JiggleTuning& BuiltInJiggleTuning();

// What the update and the task hook use; the built-in values until start-up sets it. Set it only
// while no jiggle instance exists.
const JiggleTuning& JiggleTuningInForce();
void SetJiggleTuning(const JiggleTuning& tuning);
// Changes with every SetJiggleTuning, so what an instance worked out from the tuning can be checked.
std::uint32_t JiggleTuningSerial();

// One line of a tuning section that is not used as written.
struct JiggleTuningDiagnostic {
  std::string section;
  std::string key;      // empty for a whole section
  std::string value;
  std::string reason;
  std::string used;     // what is used instead, as it would be written; empty for an unknown key
};

struct JiggleTuningRead {
  JiggleTuning tuning;
  std::vector<JiggleTuningDiagnostic> diagnostics;
};

// The tuning the sections of a config.ini give, with a diagnostic for every value not used as written,
// every key the four sections do not have and every other section (the module reads none). Never
// throws: whatever the document holds, the result is a tuning the module can run.
JiggleTuningRead ReadJiggleTuning(const IniDocument& config);

// The sections and keys, in the order config.ini documents them, with each key's value in a tuning
// written the way config.ini takes it back (the built-in value reads back bit for bit).
struct JiggleTuningEntry {
  std::string section;
  std::string key;
  std::string value;
  bool builtIn;  // equal to the built-in value
};
std::vector<JiggleTuningEntry> DescribeJiggleTuning(const JiggleTuning& tuning);
const std::vector<std::string>& JiggleTuningSections();
