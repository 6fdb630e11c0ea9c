// The demo game on the dedicated program (build/kovra): a private copy of
// the built game data and a server over it whose console the test types into.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/paths.h"
#include "support/process.h"

namespace DemoFixture {

inline std::string DemoPak() { return TestPaths::GameDataDir() + "/xa1/pak0.pak"; }

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What no map of the demo game may print while it spawns and runs.
inline const char* const kComplaints[] = {
    "SERVER ERROR", "OBJECT ERROR", "Host_Error", "is not a field", "No spawn function", "No classname",
    "no precache", "not precacheed", "fell out of the level", "is stuck", "missing path", "Can't find",
    "bad movetype", "Unstuck", "player is stuck", "couldn't spawn", "Couldn't spawn"};

// A dedicated server over a private copy of the demo game.
class TDemoServer {
 public:
  explicit TDemoServer(const std::string& pak) { game.Write("pak0.pak", pak); }

  // Starts it with its console's commands in `extra`: one slot and no
  // network by default, or `slots` players over UDP on `port` of 127.0.0.1.
  // Game time runs about seven times as fast as real time: a tenth of a
  // second a frame, as many frames as the host allows (72 a second).
  bool Start(const std::vector<std::string>& extra, int port = 0, int slots = 1) {
    TProcessOptions o;
    o.program = TestPaths::Program("kovra");
    o.args = {"-basedir", game.base, "-noipx"};
    if (port) o.args.insert(o.args.end(), {"-port", std::to_string(port)});
    else o.args.push_back("-noudp");
    o.args.insert(o.args.end(), {"-dedicated", std::to_string(slots), "+developer", "1", "+host_framerate", "0.1",
                                 "+sys_ticrate", "0.005"});
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    o.closeInput = false;
    if (!proc.Start(o)) return false;
    return proc.WaitForOutput("Kovra Initialized", 20);
  }
  // Types a line; returns what was printed for it.
  std::string Type(const std::string& line, double seconds = 20) {
    const std::string marker = "@@typed" + std::to_string(++serial);
    const size_t from = proc.out().size();
    proc.Write(line + "\necho " + marker + "\n");
    if (!proc.WaitForOutput(marker, seconds)) return "(no answer to " + line + ")";
    const size_t at = proc.out().find(marker, from);
    return proc.out().substr(from, at == std::string::npos ? std::string::npos : at - from);
  }
  std::string Save(const std::string& name) {
    Type("save " + name);
    return Fixtures::ReadFile(game.game + "/" + name + ".sav");
  }
  // The server time a saved game holds (its line after the map name).
  static double SavedTime(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i < 21 && std::getline(in, line); i++) {
    }
    return line.empty() ? -1 : std::stod(line);
  }
  TProcessResult Quit() {
    proc.Write("quit\n");
    return proc.Wait(20);
  }

  Fixtures::TTempGame game;
  TProcess proc;

 private:
  int serial = 0;
};

}  // namespace DemoFixture
