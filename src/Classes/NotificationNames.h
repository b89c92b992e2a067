#pragma once
// The names of the notifications the client posts on its notification centre, in one place so
// that a poster and its observers cannot drift apart. What a notification's object and user
// information carry is said beside it here or where it is posted.
#include <string_view>

namespace qn {

// Messages arriving (the message list, the incoming-message path).
inline constexpr std::string_view kQuarnelNewMessage = "kQuarnelNewMessage";
inline constexpr std::string_view kQuarnelMessageRedacted = "kQuarnelMessageRedacted";
inline constexpr std::string_view kQuarnelMessageReceived = "kQuarnelMessageReceived";
inline constexpr std::string_view kQuarnelBadgeCountUpdated = "kQuarnelBadgeCountUpdated";

// A message's audio (FetchMessageOperation, MessageAudioController).
inline constexpr std::string_view kQuarnelAudioLoading = "kQuarnelAudioLoading";
inline constexpr std::string_view kQuarnelAudioFetched = "kQuarnelAudioFetched";
inline constexpr std::string_view kQuarnelAudioStarted = "kQuarnelAudioStarted";
inline constexpr std::string_view kQuarnelAudioFinished = "kQuarnelAudioFinished";
inline constexpr std::string_view kQuarnelAudioCancelled = "kQuarnelAudioCancelled";
inline constexpr std::string_view kQuarnelCancelPlayback = "kQuarnelCancelPlayback";
inline constexpr std::string_view kQuarnelAudioSettingsChanged = "kQuarnelAudioSettingsChanged";
inline constexpr std::string_view kQuarnelAudioRouteChanged = "kQuarnelAudioRouteChanged";

// Sending (MessageAudioController, SubmitJobOperation).
inline constexpr std::string_view kQuarnelJobStarted = "kQuarnelJobStarted";
inline constexpr std::string_view kQuarnelJobSubmitted = "kQuarnelJobSubmitted";
inline constexpr std::string_view kQuarnelJobSubmitFailed = "kQuarnelJobSubmitFailed";
inline constexpr std::string_view kQuarnelMessageSubmitted = "kQuarnelMessageSubmitted";

// The account and its registration.
inline constexpr std::string_view kQuarnelSenderChanged = "kQuarnelSenderChanged";
inline constexpr std::string_view kAccountRefusedNotification = "kQuarnelAccountRefused";
inline constexpr std::string_view kAPNTokenSentNotification = "kQuarnelAPNTokenSent";

// The social networks (SocialNetwork) and the friends they bring.
inline constexpr std::string_view kQuarnelSocialNetworkConnecting =
    "kQuarnelSocialNetworkConnecting";
inline constexpr std::string_view kQuarnelSocialNetworkConnected = "kQuarnelSocialNetworkConnected";
inline constexpr std::string_view kQuarnelSocialNetworkDisconnected =
    "kQuarnelSocialNetworkDisconnected";
inline constexpr std::string_view kQuarnelSocialNetworkError = "kQuarnelSocialNetworkError";
inline constexpr std::string_view kQuarnelSocialNetworkRefreshStarted =
    "kQuarnelSocialNetworkRefreshStarted";
inline constexpr std::string_view kQuarnelSocialNetworkRefreshFinished =
    "kQuarnelSocialNetworkRefreshFinished";
inline constexpr std::string_view kQuarnelFriendsMayHaveChanged = "kQuarnelFriendsMayHaveChanged";
// An address-book person was edited or added (object: the person's record ID).
inline constexpr std::string_view kQuarnelAddressBookMayHaveChanged =
    "kQuarnelAddressBookMayHaveChanged";

// The store (MainAppDelegate::saveContext).
// A save wrote its changes (main thread): the disk has room again for what one refused.
inline constexpr std::string_view kQuarnelStoreSaved = "kQuarnelStoreSaved";

// The screens.
// The current recipient changed (object: true when the picker chose it).
inline constexpr std::string_view kQuarnelRecipientChanged = "kQuarnelRecipientChanged";
// Another context saved: screens fetch again.
inline constexpr std::string_view kQuarnelContextRefresh = "kQuarnelContextRefresh";
// The main screen's selection changed (object: the conversation's ObjectID, or none).
inline constexpr std::string_view kQuarnelConversationChanged = "kQuarnelConversationChanged";
// A conversation row's status icon was tapped (object: the user ID).
inline constexpr std::string_view kQuarnelChangeUserState = "kQuarnelChangeUserState";

}  // namespace qn
