// The seven host code writes that make the host run the module's hooks; the last step of start-up.
#pragma once

void InstallHostPatches();
