// Module layering, read from the built objects: every symbol an object uses
// is traced to the module folder that defines it, and a use that goes against
// the one-way order (platform, core, protocol, game program and server,
// client, presentation) fails with the object and the symbol named.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

// The folder under the engine's object directory: ".../kovra_engine.dir/core/cmd.cpp.o" -> "core".
std::string ModuleOf(const std::string& object) {
  const std::string marker = "kovra_engine.dir/";
  const size_t at = object.find(marker);
  if (at == std::string::npos) return "";
  size_t start = at + marker.size();
  if (object.compare(start, 2, "./") == 0) start += 2;
  return object.substr(start, object.find('/', start) - start);
}

struct TUse {
  std::string object;
  std::string symbol;
};

struct TSymbolTable {
  std::map<std::string, std::string> definedIn;           // symbol -> module
  std::map<std::string, std::vector<TUse>> usesByModule;  // module -> undefined symbols
  std::set<std::string> modules;
  std::string error;
};

std::vector<std::string> EngineObjects() {
  std::vector<std::string> objects;
  std::ifstream list(KOVRA_ENGINE_OBJECTS_LIST);
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) objects.push_back(line);
  return objects;
}

// One nm run over all objects: "object: symbol type [value size]" a line.
// Weak definitions (inline functions, templates) belong to whoever includes
// them, so only strong definitions name a module.
TSymbolTable ReadSymbols() {
  TSymbolTable table;
  TProcessOptions options;
  options.program = KOVRA_NM;
  options.args = {"-A", "-P"};
  for (const std::string& object : EngineObjects()) options.args.push_back(object);
  options.timeoutSeconds = 120.0;
  const TProcessResult result = RunProcess(options);
  if (result.exitCode != 0) {
    table.error = "nm failed: " + result.err;
    return table;
  }
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string object = line.substr(0, colon);
    std::istringstream fields(line.substr(colon + 2));
    std::string symbol, type;
    if (!(fields >> symbol >> type)) continue;
    const std::string module = ModuleOf(object);
    table.modules.insert(module);
    if (type == "U") {
      table.usesByModule[module].push_back({object.substr(object.rfind('/') + 1), symbol});
    } else if (type.size() == 1 && std::string("TDBRC").find(type[0]) != std::string::npos) {
      table.definedIn.emplace(symbol, module);
    }
  }
  return table;
}

const TSymbolTable& Symbols() {
  static const TSymbolTable table = ReadSymbols();
  return table;
}

// The crossings: "user-module object uses symbol of used-module".
std::vector<std::string> Crossings(const std::string& user, const std::set<std::string>& forbidden) {
  std::vector<std::string> found;
  const TSymbolTable& table = Symbols();
  const auto uses = table.usesByModule.find(user);
  if (uses == table.usesByModule.end()) return found;
  for (const TUse& use : uses->second) {
    const auto defined = table.definedIn.find(use.symbol);
    if (defined != table.definedIn.end() && forbidden.count(defined->second) != 0)
      found.push_back(user + "/" + use.object + " uses " + use.symbol + " of " + defined->second + "/");
  }
  return found;
}

TEST(LayersTest, TheObjectsAreReadAndAUseIsTracedToItsModule) {
  const TSymbolTable& table = Symbols();
  ASSERT_EQ(table.error, "");
  for (const char* module : {"platform", "core", "proto", "progs", "server", "client", "net", "models", "ui"})
    EXPECT_EQ(table.modules.count(module), 1u) << module;
  // The drawn console listens to the print sink: a use going down is seen.
  EXPECT_EQ(Crossings("ui", {"core"}).empty(), false);
}

struct TLayerRule {
  const char* user;
  std::set<std::string> forbidden;
};

TEST(LayersTest, NoModuleUsesOneAboveIt) {
  const std::set<std::string> presentation = {"client", "ui", "render", "sound"};
  auto with = [](std::set<std::string> base, std::initializer_list<const char*> more) {
    for (const char* m : more) base.insert(m);
    return base;
  };
  const TLayerRule rules[] = {
      {"core", with(presentation, {"proto", "progs", "server", "net", "models", "host"})},
      {"proto", with(presentation, {"progs", "server", "net", "models", "host"})},
      {"progs", presentation},
      {"server", presentation},
      {"net", with(presentation, {"server"})},
      {"models", presentation},
  };
  for (const TLayerRule& rule : rules) {
    for (const std::string& crossing : Crossings(rule.user, rule.forbidden)) ADD_FAILURE() << crossing;
  }
}

}  // namespace
