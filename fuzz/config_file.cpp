// The configuration file, ombrel.conf in the profile's config folder.
#include "FuzzSupport.h"
#include "platform/Config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& config = qn::Config::shared();
  static const bool profiled = (config.useProfile(qn::fuzz::scratchDir()), true);
  (void)profiled;
  qn::fuzz::writeFile(config.configDir() / "ombrel.conf", qn::fuzz::textOf(data, size));
  try {
    config.useProfile(qn::fuzz::scratchDir());
  } catch (const qn::ConfigError&) {
    return 0;  // an unknown key or a malformed value: refused with a message, as it should be
  }
  for (const char* key : {"api_base", "push_host", "push_ports", "asset_base", "ca_file"}) {
    config.get(key);
    config.getInt(key, -1);
  }
  return 0;
}
