#pragma once
// The keys the client keeps its state under in the user defaults. Profiles on disk already
// hold these strings, and some travel to the service, so a string never changes: a new
// meaning gets a new key.
#include <string_view>

namespace qn {

// The account and its set-up.
inline constexpr std::string_view kUsernameKey = "quarnel_username";
inline constexpr std::string_view kPasswordKey = "quarnel_password";
inline constexpr std::string_view kTermsAcceptedKey = "quarnel_notice_terms2";
inline constexpr std::string_view kCompletedSetupKey = "quarnel_completed_setup";
inline constexpr std::string_view kDefaultsSetKey = "quarnel_defaults_set";
inline constexpr std::string_view kPrivacyLevelKey = "quarnel_privacy_level";

// Contacts kept under a prefix: Contact::setPrefsForPrefix writes the prefix followed by
// "_userid", "_name", "_addresses", "_localRecordID" and "_isGroup". Some readers want one
// of those keys alone.
inline constexpr std::string_view kSenderPrefix = "quarnel_sender";
inline constexpr std::string_view kSenderNameKey = "quarnel_sender_name";
inline constexpr std::string_view kSenderRecordKey = "quarnel_sender_localRecordID";
// The contact the talk button sends to.
inline constexpr std::string_view kRecipientPrefsPrefix = "quarnel_recipient";
inline constexpr std::string_view kRecipientUserIDKey = "quarnel_recipient_userid";
inline constexpr std::string_view kRecipientNameKey = "quarnel_recipient_name";
inline constexpr std::string_view kRecipientIsGroupKey = "quarnel_recipient_isGroup";

// What the service last told us, and where we are with it.
inline constexpr std::string_view kRegisterContactKey = "quarnel_register_contact_uri";
inline constexpr std::string_view kFetchContactsTimestampKey = "quarnel_fetch_contacts_timestamp";
inline constexpr std::string_view kLastFetchTimestampKey = "quarnel_fetch_msg_last_timestamp";
inline constexpr std::string_view kInitialFetchTimestampKey = "quarnel_fetch_msg_initial_timestamp";
inline constexpr std::string_view kRemoteSettingsKey = "quarnel_remote_settings";
inline constexpr std::string_view kLastUpdateSettingsKey = "quarnel_last_update_settings";
inline constexpr std::string_view kSubmitCountKey = "quarnel_submit_count";
inline constexpr std::string_view kApnsVerificationKey = "quarnel_apns_verification";
inline constexpr std::string_view kUnfetchableRunsKey = "quarnel_unfetchable_runs";
// The service's refusal of the account while it is being checked (AccountRefusal).
inline constexpr std::string_view kAccountRefusalKey = "quarnel_account_refusal";

// The screens' state and the notices already shown.
inline constexpr std::string_view kSelectedConversationKey = "quarnel_selected_conversation";
inline constexpr std::string_view kPlaybackModeKey = "quarnel_playback_mode";
inline constexpr std::string_view kRecipientPickerCategoryKey = "quarnel_recipient_picker_category";
inline constexpr std::string_view kLastInvitationSentKey = "quarnel_last_invitation_sent";
inline constexpr std::string_view kNoticeRecipientKey = "quarnel_notice_recipient";
inline constexpr std::string_view kNoticeFriendKey = "quarnel_notice_friend";
inline constexpr std::string_view kNoticeLocationKey = "quarnel_notice_location";
inline constexpr std::string_view kNoticePushFailKey = "quarnel_notice_push_fail";
inline constexpr std::string_view kNoticePublicGroupsKey = "notice_public_groups";
inline constexpr std::string_view kReceivedMessageKey = "quarnel_recv_message";
inline constexpr std::string_view kReceivedLocationKey = "quarnel_recv_location";
inline constexpr std::string_view kInstallTimeKey = "quarnel_install_time";

// The settings screens.
inline constexpr std::string_view kTonesModeKey = "tones_mode";
inline constexpr std::string_view kTonesDefaultIndexKey = "tones_defaultidx";
inline constexpr std::string_view kToneWhenRecordingKey = "tone_when_recording";
inline constexpr std::string_view kBluetoothAllowedKey = "bluetooth_allowed";
inline constexpr std::string_view kPauseBackgroundMusicKey = "pause_bkgnd_music";
inline constexpr std::string_view kVoiceChangerOnKey = "quarnel_voicechanger_on";
inline constexpr std::string_view kVoiceChangerModeKey = "quarnel_voicechanger_mode";
inline constexpr std::string_view kVoiceChangerPitchKey = "quarnel_voicechanger_pitch";
inline constexpr std::string_view kCleanupAutoExpireKey = "quarnel_cleanup_autoexpire";
inline constexpr std::string_view kCleanupKeepFavoritesKey = "quarnel_cleanup_keepfavorites";
inline constexpr std::string_view kCleanupExpireDaysKey = "quarnel_cleanup_expiredays";
inline constexpr std::string_view kEmojiHistoryKey = "quarnel_emoji_history";
inline constexpr std::string_view kEmojiPageKey = "quarnel_emoji_pageidx";

// The last position fix, as the location service gave it, that ad requests may carry;
// "zqlacc" is its horizontal and vertical accuracy added up, in metres.
inline constexpr std::string_view kLastLatitudeKey = "zqllat";
inline constexpr std::string_view kLastLongitudeKey = "zqllon";
inline constexpr std::string_view kLastAccuracyKey = "zqlacc";
// Set by the "ads" command: shows ads whatever the service's settings say.
inline constexpr std::string_view kDebugForceAdsKey = "debug_force_ads";

}  // namespace qn
