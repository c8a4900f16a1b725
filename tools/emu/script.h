// Scripts drive the emulator without a browser: one command a line, in panel coordinates.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "base/result.h"
#include "launcher.h"

namespace emu {

struct ScriptEnv {
  Launcher* l = nullptr;
  std::string shots;  // folder for shot files
  pid_t app = -1;     // for the app's memory figures
  FILE* out = stdout;
};

// runScript runs every line of text; an unknown command or bad argument stops it with an error
// naming the line.
base::Status runScript(const std::string& text, const ScriptEnv& env);

// statsLine is the counters (and the app's peak memory while it runs) on one line.
std::string statsLine(Launcher& l, pid_t app);

// writeShot stores the panel as a PNG file named name (a plain file name) in dir.
base::Status writeShot(Launcher& l, const std::string& dir, const std::string& name);

}  // namespace emu
