#pragma once
// Starts the social networks for this process: makes the Facebook and Twitter instances and
// connects them to the application: the registration's social state and headers, the
// server's 433 credential check, and the activation, termination and sign-in return steps.
// Main thread, before the application launches; the application host calls it for the front
// ends and removes them when it goes. Tests call it too; removeSocialNetworks undoes it.
namespace qn {

void installSocialNetworks();
void removeSocialNetworks();

}  // namespace qn
