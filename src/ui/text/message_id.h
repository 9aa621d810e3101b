// The ids of every user-visible text of the program: window and dialog texts, start-up
// messages, the drive list's remarks and the update run's status lines.
#pragma once

#include <cstddef>

namespace tindle {

// Ids named "...Design" hold the English text a control is designed with, where the language
// step later sets a different text (an accelerator dropped, a line break changed).
enum class MessageId {
    // Program and start-up.
    ApplicationTitle,
    BatteryLow,
    NoFirmware,
    DeviceInitFailed,
    DeviceInitFailedCaption,
    DeviceInitFailedTimerTitle,
    AccessDenied,
    AccessDeniedCaption,
    AccessDeniedTimerTitle,
    NoDriveHead,
    NoDriveTail,
    NoticeHead,
    NoticeBody,
    NoticeLine3,
    NoticeTail,
    Checklist,

    // Main window: design and start-up texts.
    MainCaptionDesign,
    MainLabel1Design,
    MainLabel1,
    MainUpdateMsgDesign,
    MainUpdateMsg,
    MainToDesign,
    MainTo,
    MainMsg,
    MainUpdateDesign,
    MainUpdate,
    MainStart,
    MainClose,
    RevisionPlaceholder,
    MainPercentDesign,
    PercentSuffix,

    // Drive list.
    DriveRefused,
    DriveUpdateFrom,
    DriveLatest,

    // Update run.
    TrayCheck,
    TrayOut,
    RemoveDisc,
    EjectFailed,
    TrayIn,
    WaitingReady,
    PushTrayIn,
    ProgressPrefix,
    ProgressFinished,
    ProgressPrefixLong,
    ProgressFinishedLong,
    Inquiry,
    FlashFailed,
    Done,
    UpdateSucceeded,
    CaptionWarning,
    CaptionError,
    CaptionInformation,

    // Buttons and captions shared by several dialogs.
    DialogOk,
    DialogCancel,
    FirmwareUpdaterCaption,

    // TShowMsg.
    ShowMsgCaptionDesign,
    ShowMsgCaption,
    ShowMsgLabelDesign,
    ShowMsgLabel,
    ShowMsgYes,
    ShowMsgYesHint,
    ShowMsgNo,
    ShowMsgNoHint,

    // TMostUpdate.
    MostUpdateLabel1,

    // TUpdateCfm.
    UpdateCfmCaption,
    UpdateCfmLabel1Design,
    UpdateCfmLabel1,
    UpdateCfmLabel1More,
    UpdateCfmLabel2Design,
    UpdateCfmLabel2,
    UpdateCfmLabel3,
    UpdateCfmLabel4,
    UpdateCfmLabel5,
    UpdateCfmArrow,
    UpdateCfmOk,

    // TEjectDisc.
    EjectDiscLabel1,
    EjectDiscLabel2,

    // TfrmWarning.
    WarningCaption,
    WarningLabel1,
    WarningLabel2,
    WarningLabel3,
    WarningOk,

    // TInvalidUser.
    InvalidUserLabel1,
    InvalidUserLabel2,

    // TNoProperDrive.
    NoProperDriveLabel1,

    // TShortMsg.
    ShortMsgCaption,
    ShortMsgLabel1,

    // Restart prompts.
    RebootCaption,
    RebootLabel1,
    RebootLabel2Design,
    RebootLabel2,
    RebootLaterDesign,
    RebootLater,
    RebootLaterHint,
    RebootNowDesign,
    RebootNow,
    RebootNowHint,
    RebootZephLabel1,
    RebootZephLabel2,
    RebootZephLabel2More,
    RebootZephNow,
    RebootZephNowHint,
    RestartCaption,
    RestartLabel1,
    RestartNowDesign,

    // TMainVT, the OEM wizard.
    WizardCaptionDesign,
    WizardVersion,
    WizardBack,
    WizardNext,
    WizardCancel,
    WizardShutDown,
    WizardFinished,
    WizardWelcome,
    WizardSelectDrive,
    WizardWaiting,
    WizardComplete,
    WizardVerifying,
    WizardSucceeded,
    WizardFailed,
    WizardReportedHead,
    WizardReportedTail,
    WizardExpectedHead,
    WizardExpectedTail,
    WizardConfirmHead,
    WizardConfirmTail,
    WizardCancelQuestion,
    WizardRestartRefused,
};

inline constexpr std::size_t kMessageCount = static_cast<std::size_t>(MessageId::WizardRestartRefused) + 1;

}  // namespace tindle
