#pragma once
// Before a command that needs the service: can its API address be reached at all? The
// product's own requests retry for minutes against a service that is away; a person at a
// terminal wants to know at once that nothing listens there, or why the connection failed.
// A service that answers slowly still passes: only the connection and its certificate are
// checked, never a request.
#include <chrono>
#include <optional>
#include <string>

namespace qn::cli {

// Long enough for a TLS handshake with a service on a loaded machine (under load, handshakes
// with a live local peer were seen to take over 5 s); a refused connection is said at once.
inline constexpr auto kServiceCheckLimit = std::chrono::seconds(15);

// Nothing when the configured "api_base" can be connected to over verified TLS; otherwise
// one line naming the address and how it failed.
std::optional<std::string> serviceProblem();
// Nothing when one of the "push_ports" of "push_host" (the message poll's) can be connected
// to; otherwise one line naming the host, its ports and how the connection failed.
std::optional<std::string> pushHostProblem();
// serviceProblem() said on standard error; true when there was none.
bool serviceReachable();

// What the service says of the stored account's credentials, asked once with a request that
// changes nothing: known, refused (it does not know the account), or not answered. Counted
// as a check of a refusal (AccountRefusal).
enum class AccountCheck { Accepted, Refused, NoAnswer };
AccountCheck checkAccount();
// What a command says of an account the service refuses: that it is kept, until the refusal
// is confirmed.
std::string refusedAccountText(const std::string& name);
// Whether the stored account's password is missing from a keychain that answers (its file
// deleted, say): the account cannot sign in until it is back, or setup makes a new one.
bool passwordMissing();
// What a command says of it, in one line.
std::string missingPasswordText(const std::string& name);

}  // namespace qn::cli
