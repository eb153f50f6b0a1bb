#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

// The names of the interface texts. Every language set holds a text for each of them, written
// in that language; the key test walks this enumeration, so a text added here and forgotten in
// one language fails there rather than on a user's screen.
namespace L10n {
Q_NAMESPACE

enum Key {
    name,
    openWebsite,
    back,
    forward,
    info,
    logoDescription,
    searchHint,
    aiPromptHint,
    aiSearch,
    searchTab,
    downloadLicense,
    profile,
    searchFieldName,
    searchOption,
    clear,
    searchButton,
    searchSuggestions,
    searchModeTitle,
    modeFile,
    modeTags,
    modeCategories,
    modeMoods,
    categoriesAfterRegistration,
    categories,
    genres,
    collections,
    collectionsAfterRegistration,
    selections,
    moods,
    tags,
    library,
    cloud,
    kind,
    kindMusic,
    kindSound,
    myCollections,
    createNew,
    favorites,
    deleteSetQuestion,
    deleteEntry,
    deleting,
    setTitle,
    sendIn,
    cancellation,
    activity,
    listened,
    downloaded,
    signIn,
    close,
    rememberMe,
    signOn,
    fieldEmpty,
    loginTooShort,
    loginPatternText,
    invalidLogin,
    showPassword,
    hidePassword,
    username,
    password,
    listLoading,
    nothingFound,
    noMoreResults,
    resultsFailed,
    searchResults,
    trackList,
    getLicense,
    getStems,
    unitBytes,
    unitGigabytes,
    preparingClip,
    editCopyFailed,
    addToFavorites,
    removeFromFavorites,
    aiBadge,
    removeFromSet,
    stemsAvailable,
    aiGeneratedTip,
    columnTitle,
    columnLicense,
    columnDuration,
    columnTempo,
    columnKey,
    columnLibrary,
    columnMoods,
    setLink,
    selectAll,
    licenseLoading,
    licenseSaved,
    licenseFailed,
    ok,
    yes,
    no,
    // Buttons of the dialogs that have no texts of their own.
    dialogOk,
    dialogCancel,
    playerTransport,
    playerVolume,
    playerSpeed,
    playerScale,
    trackStillDownloading,
    trackDownloaded,
    trackSaveFailed,
    // RAO documents page and the panel button leading there.
    raoDocuments,
    raoDescription,
    raoReportSource,
    raoYear,
    raoQuarter,
    raoQuarterPrefix,
    raoGenerate,
    raoLoading,
    raoHistory,
    raoLoadFailed,
    raoRefresh,
    raoEmpty,
    raoCreated,
    raoGenerated,
    raoStatusCompleted,
    raoStatusFailed,
    raoStatusPending,
    raoDownload,
    raoTriggerSuccess,
    raoDownloadSuccess,
    // Notification banner.
    notificationMore,
    notificationOk,
    // Account and profile: sign-up, licence policy, phone verification, password recovery
    // and change, the profile page.
    signUpLink,
    forgotPasswordLink,
    emailLabel,
    confirmPasswordLabel,
    signUpLoginEmpty,
    signUpLoginTooShort,
    signUpLoginPattern,
    signUpEmailEmpty,
    signUpEmailPattern,
    signUpPasswordEmpty,
    signUpPasswordTooShort,
    signUpPasswordPattern,
    passwordPatternMismatch,
    signUpPasswordsDiffer,
    signUpConsentPrefix,
    signUpConsentLink,
    signUpLetters,
    signUpButton,
    licenseLoadFailed,
    licenseAccept,
    licenseDecline,
    licenseScrollHint,
    verifyInfoFields,
    verifyInfoReason,
    verifyPhoneButton,
    verifyTypePhone,
    verifyPhoneHint,
    verifyWrongPhone,
    verifyVerify,
    verifyCodePrompt,
    verifyCodeLabel,
    verifyCodeWrong,
    verifySend,
    verifyError,
    verifySuccess,
    recoveryEmailLabel,
    recoveryCodeLabel,
    recoveryPasswordLabel,
    recoveryConfirmLabel,
    recoveryFieldEmpty,
    recoveryPasswordsDiffer,
    recoverySuccess,
    recoveryError,
    recoveryConfirm,
    profileLogout,
    profileNobody,
    downloadPathTitle,
    noFolderSelected,
    changeFolder,
    selectFolder,
    technicalSupport,
    cacheClearing,
    cacheClear,
    cacheEmpty,
    cacheClearQuestionStart,
    cacheClearQuestionEnd,
    cacheClearNo,
    cacheClearYes,
    cacheFreed,
    versionUnknown,
    versionCopied,
    supportTitle,
    supportMessenger,
    supportChannel,
    personalInformation,
    surname,
    profileEmail,
    phone,
    changePassword,
    oldPassword,
    newPassword,
    repeatPassword,
    verification,
    refresh,
    fillTheForm,
    newPasswordTooShort,
    passwordChanged,
    passwordChangeFailed,
    emptyDownloads,
    emptyFavorites,
    emptyFilteredOut,
    emptyHistorySearch,
    emptyListened,
    emptySet,
    preparingForEditing,
    trackLoading,
    unitKilobytes,
    unitMegabytes,
    unitMinutes,
    unitSeconds,
    stemDrums,
    stemBass,
    stemGuitar,
    stemPiano,
    stemOther,
    engineConsentText1,
    engineConsentText2,
    engineConsentTitle,
    stemsCancel,
    engineConsentConfirm,
    engineTimeLeft,
    engineSecondsLeft,
    engineMinutesLeft,
    engineDownloading,
    engineDownloadFailed,
    stemsProcessingFailed,
    stemsBadAddress,
    stemsFetchFailed,
    engineStillDownloading,
    engineCouldNotDownload,
    engineSignInAgain,
    engineNoBuild,
    engineServerError,
    engineNoKey,
    engineUnsigned,
    engineBadSignature,
    engineNoFolder,
    engineNotInstalled,
    engineExited,
    engineNoAnswer,
    stemsRetry,
    stemsStartingEngine,
    stemsDownloadingSource,
    stemsSplitting,
    stemsFetching,
    stemsFailed,
    stemsSourceFailed,
    stemsExport,
    stemsExportMix,
    stemsExportMixNote,
    stemsExportZip,
    stemsExportZipNote,
    stemsSliceFailed,
    stemsClearSelection,
    stemsHintSelected,
    stemsHint,
    stemsExportFailed,
    stemsNoConsentBefore,
    stemsNoConsentAfter,
    stemsCounterPrefix,
    stemsCounterOf,
    stemsCounterSuffix,
    stemsZipFailed,
    // The units of a selection's stamp in an exported stem's file name ("45" + seconds,
    // "1" + minutes + "05" + seconds).
    stemsStampSeconds,
    stemsStampMinutes,
    // The message of every transport failure, whichever request met it.
    networkUnavailable,
    // A failure as a state holder shows it: by kind, whichever request met it.
    failureServer,
    failureCache,
    failureAccess,
    failureNotFound,
    failureTrackNotLoaded,
    failureUnexpected,
    // Why a file could not be read or written, in place of the system's own reason.
    fileErrorNoSpace,
    fileErrorOpen,
    fileErrorWrite,
    fileErrorRead,
    fileErrorReplace,
    fileErrorOther,
    // Why the audio tool that cuts and mixes did not deliver.
    audioToolNotStarted,
    audioToolFailed,
    // What a screen reader says for the painted parts of a result row and of the player.
    a11yFavourite,
    a11ySelected,
    a11yWaveform,
    a11ySelection,
    a11yNoSelection,
    a11yPlayhead,
    a11yTempoUnit,
    // Daily use: an outage said as one, the title search an empty tag search offers, and the
    // short confirmations of finished work (texts followed by a path end in their separator).
    serviceUnreachable,
    titleSearchBefore,
    titleSearchAfter,
    passwordRecovered,
    licenseSavedTo,
    trackSavedTo,
    openFolder,
    linkCopied,
    folderUp,
    engineConsentSizeBefore,
    engineConsentSizeAfter,
    // A stem card's solo switch and fader.
    stemsSolo,
    stemsVolume,
    // Auditioning by keyboard: the small waveform of a row, the selection's times, the copied
    // clip and the key sheet.
    a11yPlayingAt,
    selectionStart,
    selectionEnd,
    selectionLength,
    copyClip,
    clipCopied,
    keySheetTitle,
    keySheetClose,
    keysPlayPause,
    keysPlayPauseDoes,
    keysRows,
    keysRowsDoes,
    keysPages,
    keysPagesDoes,
    keysEnter,
    keysEnterDoes,
    keysSeek,
    keysSeekDoes,
    keysMark,
    keysMarkDoes,
    keysClear,
    keysClearDoes,
    keysCopy,
    keysCopyDoes,
    keysVolume,
    keysVolumeDoes,
    keysSpeed,
    keysSpeedDoes,
    keysZoom,
    keysZoomDoes,
    keysTab,
    keysTabDoes,
    keysSheet,
    keysSheetDoes,
    // Files the user trusts us with: a failed edit copy's retry, the cache cleaning's warning
    // about files already handed to editing programs, a build without the engine's key.
    editCopyRetry,
    cacheHandedOut,
    engineUnavailableTitle,
    engineUnavailableText,
    engineUnavailableOk,
};
Q_ENUM_NS(Key)

// The key's name as written in the code ("searchTab"), for diagnostics.
QString keyName(Key key);
// Every key, in declaration order.
QList<Key> allKeys();
} // namespace L10n

// The interface texts of one language. The language follows the operating system's preferred
// languages and never changes while the client runs, so every screen reads the one current set
// by key at the place of use:
//     label->setText(l10n(L10n::name));
// Texts with placeholders are split into their fixed parts, and the place of use joins them
// with the values.
// One text of a language's table, as constant data.
struct L10nEntry {
    L10n::Key key;
    const char16_t *text;
};

// The table of a language, with the texts referring to the constant data in place.
template <qsizetype N> QHash<L10n::Key, QString> textTable(const L10nEntry (&entries)[N]) {
    QHash<L10n::Key, QString> table;
    table.reserve(N);
    for (const L10nEntry &entry : entries)
        table.insert(entry.key, QString::fromRawData(reinterpret_cast<const QChar *>(entry.text),
                                                     std::char_traits<char16_t>::length(entry.text)));
    return table;
}

class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;

    // "ru", "en" or "de".
    virtual QString localeName() const = 0;

    // The text of `key`; a key the set lacks gives the key's name, so the gap shows.
    QString text(L10n::Key key) const;
    bool has(L10n::Key key) const;

    QString name() const { return text(L10n::name); }

    bool isRussian() const { return localeName() == QLatin1String("ru"); }

    // The set in force; German until start-up has chosen one.
    static const AppLocalizations &current();
    // Makes the set of a supported language current (start-up, and tests).
    static void setCurrent(const QString &languageCode);

protected:
    virtual const QHash<L10n::Key, QString> &texts() const = 0;
};

// The text of `key` in the current interface language.
inline QString l10n(L10n::Key key) {
    return AppLocalizations::current().text(key);
}

// Tells the application frame which languages exist and hands out their text sets.
class AppLocalizationsDelegate {
public:
    // In this order: the first one is the fallback.
    static const QStringList &supportedLanguages();

    // The language subtag of a locale ("ru-RU", "ru_RU", "iw"), lower-cased, with a deprecated
    // code replaced by its preferred one.
    static QString languageOf(const QString &locale);

    bool isSupported(const QString &locale) const;
    // The set of a supported language; asking for any other is a programming error.
    const AppLocalizations &load(const QString &locale) const;
    bool shouldReload() const { return false; }
};

// The interface language for the system's preferred locales, in order: the first one whose
// language is supported wins; none gives the first supported language ("de").
QString resolveInterfaceLanguage(const QStringList &preferredLocales);

// The operating system's preferred locales, most preferred first (on Linux, LANGUAGE before
// LC_ALL, LC_MESSAGES and LANG).
QStringList systemPreferredLocales();
