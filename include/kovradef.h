// Constants shared by every subsystem.
#pragma once

constexpr float KOVRA_VERSION = 1.09f;
// When this program was built (the compiler's time and date), printed by
// the start-up banner and `version`.
extern const char* const KOVRA_BUILD_TIME;
extern const char* const KOVRA_BUILD_DATE;

constexpr int MAX_OSPATH = 1024;  // longest file path
constexpr int MAX_SCOREBOARD = 32;  // most client slots
constexpr int MIN_SCOREBOARD = 4;   // slots allocated at least
constexpr int CLIENT_NAMESIZE = 32;  // a player name, terminator included

constexpr int MAX_EDICTS = 600;
constexpr int MAX_MODELS = 512;
constexpr int MAX_SOUNDS = 256;
constexpr int MAX_LIGHTSTYLES = 64;
constexpr int MAX_DATAGRAM = 1024;
constexpr int MAX_MSGLEN = 8000;

constexpr int SAVEGAME_VERSION = 5;
