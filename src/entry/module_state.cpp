#include "entry/module_state.h"

#include "assets/asset_state.h"
#include "display/model_draw.h"
#include "host/patch.h"
#include "jiggle/jiggle_task.h"
#include "selection/selection.h"

void ResetModuleStateForTests() {
  OutfitId = 0;
  CharacterSet = 0;
  ChestJiggleEnabled = false;
  ResetPatchStateForTests();
  ResetAssetStateForTests();
  ResetJiggleStateForTests();
  ResetDisplayStateForTests();
  // Each subsystem with module-wide state adds the call of its own reset here, one line each.
}
