#pragma once
// The delegate's one-button alerts: title "Alert", button "Continue", as the server client
// shows them. Texts from outside are arguments of a format, never the format.
#include <initializer_list>
#include <string>
#include <string_view>

namespace qn::delegate_alerts {

// Replaces each "%@" in `format`, in order, with the next argument.
std::string formatWithArguments(std::string_view format,
                                std::initializer_list<std::string_view> args);
// On the main thread: shown now. From another thread: handed over; with `wait` the caller
// continues once it is shown.
// "alert-data-failed": the store cannot be written; ends with where to get help.
std::string dataFailedText();
void showAlertWithMsg(std::string message, bool wait = false);

}  // namespace qn::delegate_alerts
