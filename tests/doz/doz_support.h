// Start-up of the core modules that the engine's tests use (memory, files), once per program.
#pragma once
void doz_core_start();
