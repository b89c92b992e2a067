// Property lists from outside: the remote settings (a reply body), the defaults file and the
// file keychain, each read the way the product reads it.
#include "FuzzSupport.h"
#include "platform/Keychain.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = qn::fuzz::textOf(data, size);
  if (auto value = qn::parsePropertyList(text)) qn::parsePropertyList(qn::propertyListXML(*value));

  const auto dir = qn::fuzz::scratchDir();
  qn::fuzz::writeFile(dir / "defaults.plist", text);
  auto& defaults = qn::UserDefaults::standard();
  defaults.load(dir / "defaults.plist");
  for (const char* key : {"quarnel_remote_settings", "quarnel_last_update_settings", "username"}) {
    defaults.stringForKey(key);
    defaults.integerForKey(key);
    defaults.doubleForKey(key);
    defaults.stringArrayForKey(key);
    defaults.dictionaryForKey(key);
  }

  qn::fuzz::writeFile(dir / "keychain.plist", text);
  qn::FileKeychain keychain(dir / "keychain.plist");
  keychain.find("com.quarnel.ptt", "username");
  return 0;
}
