/*
 * Walks the user through confirming a phone number in a dialog of stacked pages fed by one
 * websocket. The constructor builds the pages and opens the socket at once, so the handshake can
 * run while the user still reads the first page. sendPhone() and sendCode() check their field,
 * hand a message to sendMessage() and switch to the loading page; onMessage() then moves on or
 * ends in fail(). Two values carry the flow: m_step is the page on show, and m_outstanding is the
 * request whose answer is awaited, because only a success flag is read from a reply.
 */
#include "feature/presentation/widgets/user_profile/verification_phone_alert.h"

#include "common/app_theme.h"
#include "core/platform/app_settings.h"
#include "core/platform/async_task.h"
#include "core/platform/logger.h"
#include "core/services/account.h"
#include "core/services/profile.h"
#include "feature/data/datasourses/ordered_json.h"
#include "feature/presentation/bloc/account/account_cubit.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/profile/profile_cubit.h"
#include "feature/presentation/widgets/appbar/app_bar_icons.h"
#include "feature/presentation/widgets/busy_ring.h"
#include "feature/presentation/widgets/user_profile/account_validation.h"
#include "feature/presentation/widgets/user_profile/login_alert.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebSocket>

using namespace AccountDialogParts;

namespace {
constexpr int kPhoneAlertWidth = 360;

QLabel *textLine(const QString &text, QWidget *parent, int size = 14) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: white; font-size: %1px;").arg(size));
    return label;
}

QLabel *iconLabel(const QPixmap &pixmap, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setPixmap(pixmap);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A page of the dialog: the close cross on top (when it has one), then its content.
QVBoxLayout *page(QStackedWidget *pages, QDialog *dialog, bool closable) {
    auto *widget = new QWidget(pages);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    if (closable) {
        QToolButton *close = closeCross(widget, 12);
        QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
        top->addWidget(close);
    } else {
        top->addSpacing(12);
    }
    layout->addLayout(top);
    // A page's index is its place in the order of the page() calls, and setStep() uses the
    // PageStates value as that index: info 0, phone 1, code 2, error 3, success 4, loading 5.
    // Reordering the blocks or the enumeration alone would show the wrong page.
    pages->addWidget(widget);
    return layout;
}

// Phone and code travel in messages whose parts are separated by ":" on the service's side.
void dropColons(QLineEdit *field) {
    // textEdited fires for the user's edits but not for setText(), so the correction does not call
    // this handler again. The text is written back only when it changed, because setText() moves
    // the cursor to the end.
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString &text) {
        const QString clean = AccountValidation::withoutColons(text);
        if (clean != text)
            field->setText(clean);
    });
}
} // namespace

QUrl VerificationPhoneAlert::defaultEndpoint() {
    // No slash is inserted, so the host setting has to end with one; otherwise the "0" would stick
    // to the host name or port.
    return QUrl(AppSettings::websocketHost().toString() + QStringLiteral("0/user/phone-confirm"));
}

VerificationPhoneAlert::VerificationPhoneAlert(AccountCubit *account, ManagerCubit *manager,
                                               ProfileCubit *profile, QWidget *parent)
    : VerificationPhoneAlert(account, manager, profile, defaultEndpoint(), parent) {}

VerificationPhoneAlert::VerificationPhoneAlert(AccountCubit *account, ManagerCubit *manager,
                                               ProfileCubit *profile, const QUrl &endpoint,
                                               QWidget *parent)
    : RoundedDialog(parent)
    , m_account(account)
    , m_manager(manager)
    , m_profile(profile) {
    setObjectName(QStringLiteral("VerificationPhoneAlert"));
    // Held once per dialog, as the shorter constructor only delegates to this one, and given back
    // in the destructor. The two calls must stay paired.
    LoginAlert::holdOpenFlag();
    setAccessibleName(l10n(L10n::verifyPhoneButton));
    setFixedWidth(kPhoneAlertWidth);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 20);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    // info
    {
        QVBoxLayout *info = page(m_pages, this, true);
        QPixmap picture = assetPicture(QStringLiteral("assets/info-icon.svg"), 64);
        // Falls back to the drawn icon when the asset gives no picture. The dialog is only a first
        // parent here: adding a widget to the page's layout moves it to that page.
        info->addWidget(iconLabel(
            picture.isNull() ? AppBarIcons::info(Qt::white).pixmap(64, 64) : picture, this));
        info->addWidget(textLine(l10n(L10n::verifyInfoFields), this));
        info->addWidget(textLine(l10n(L10n::verifyInfoReason), this));
        m_start = primaryButton(l10n(L10n::verifyPhoneButton), this, QStringLiteral("verifyStart"));
        info->addWidget(m_start);
    }
    // phone
    {
        QVBoxLayout *phone = page(m_pages, this, true);
        phone->addWidget(textLine(l10n(L10n::verifyTypePhone), this, 16));
        m_phone = textField(l10n(L10n::phone), this, QStringLiteral("verifyPhone"));
        dropColons(m_phone);
        phone->addWidget(m_phone);
        m_phoneProblem = errorLine(this, QStringLiteral("verifyPhoneProblem"));
        phone->addWidget(m_phoneProblem);
        auto *hint = textLine(l10n(L10n::verifyPhoneHint), this, 12);
        // A new style sheet replaces the one textLine() set, so the font size has to be given
        // again next to the muted colour.
        hint->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;")
                                .arg(QColor(AppTheme::kOnSurfaceMuted).name()));
        phone->addWidget(hint);
        m_verify =
            primaryButton(l10n(L10n::verifyVerify), this, QStringLiteral("verifyPhoneButton"));
        phone->addWidget(m_verify);
    }
    // code
    {
        QVBoxLayout *code = page(m_pages, this, true);
        code->addWidget(textLine(l10n(L10n::verifyCodePrompt), this));
        m_code = textField(l10n(L10n::verifyCodeLabel), this, QStringLiteral("verifyCode"));
        dropColons(m_code);
        code->addWidget(m_code);
        m_codeProblem = errorLine(this, QStringLiteral("verifyCodeProblem"));
        code->addWidget(m_codeProblem);
        m_send = primaryButton(l10n(L10n::verifySend), this, QStringLiteral("verifySend"));
        code->addWidget(m_send);
    }
    // error: closes by itself
    {
        QVBoxLayout *error = page(m_pages, this, false);
        error->addWidget(
            iconLabel(AppBarIcons::close(QColor(AppTheme::kError)).pixmap(64, 64), this));
        error->addWidget(textLine(l10n(L10n::verifyError), this));
    }
    // success: closes by itself
    {
        QVBoxLayout *success = page(m_pages, this, false);
        success->addWidget(
            iconLabel(AppBarIcons::check(QColor(AppTheme::kPrimary)).pixmap(64, 64), this));
        success->addWidget(textLine(l10n(L10n::verifySuccess), this));
    }
    // loading
    {
        QVBoxLayout *loading = page(m_pages, this, true);
        auto *ring = new BusyRing(64, 4, QColor(AppTheme::kPrimary), this);
        auto *box = new QWidget(this);
        box->setFixedSize(200, 100);
        auto *boxLayout = new QHBoxLayout(box);
        boxLayout->addWidget(ring, 0, Qt::AlignCenter);
        loading->addWidget(box, 0, Qt::AlignCenter);
    }

    // With info outstanding, a success reply matches neither branch of onMessage(), so nothing can
    // skip the phone page before a number has been sent.
    connect(m_start, &QPushButton::clicked, this, [this] {
        m_outstanding = PageStates::info;
        setStep(PageStates::phone);
    });
    connect(m_verify, &QPushButton::clicked, this, &VerificationPhoneAlert::sendPhone);
    connect(m_phone, &QLineEdit::returnPressed, this, &VerificationPhoneAlert::sendPhone);
    connect(m_send, &QPushButton::clicked, this, &VerificationPhoneAlert::sendCode);
    connect(m_code, &QLineEdit::returnPressed, this, &VerificationPhoneAlert::sendCode);
    // The number can be edited unless the account is in AccountLoginState, and sendPhone() also
    // refuses while the field is disabled, so the button obeys the same rule. The direct call
    // covers the state at opening, as the signal reports only later changes.
    if (m_account) {
        auto updatePhone = [this] {
            m_phone->setEnabled(!std::holds_alternative<AccountLoginState>(m_account->state()));
        };
        connect(m_account, &AccountCubit::stateChanged, this, updatePhone);
        updatePhone();
    }

    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // The handlers are connected before open(), so no signal of the connection is missed.
    connect(m_socket, &QWebSocket::textMessageReceived, this, &VerificationPhoneAlert::onMessage);
    connect(m_socket, &QWebSocket::connected, this, [this] {
        // The queue is emptied before sending, so a message is sent once even if the signal came
        // again.
        const QList<QByteArray> waiting = std::exchange(m_waiting, {});
        for (const QByteArray &json : waiting)
            m_socket->sendTextMessage(QString::fromUtf8(json));
    });
    // Outside the loading step a lost connection stays silent: no answer is awaited then, and the
    // next sendMessage() finds the socket unconnected and reports it.
    connect(m_socket, &QWebSocket::disconnected, this, [this] {
        // An answer that can no longer come must not leave the ring spinning.
        if (m_step == PageStates::loading)
            fail(QStringLiteral("Phone confirmation: connection closed: ") +
                 m_socket->errorString());
    });
    // Both tests come before the request is built, so an endpoint that fails them never receives
    // the session cookie. The scheme test accepts "ws" and "wss" in any letter case and turns away
    // "https". The dialog still opens when refused; the error appears once the user sends
    // something.
    m_usable = AppSettings::isAcceptableTransport(endpoint) &&
               endpoint.scheme().startsWith(QLatin1String("ws"), Qt::CaseInsensitive);
    if (m_usable) {
        QNetworkRequest request(endpoint);
        request.setRawHeader("Cookie", Account::instance().session().toUtf8());
        m_socket->open(request);
    } else {
        logger().log(QStringLiteral("Phone confirmation: refusing the endpoint ") +
                     endpoint.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery) +
                     QStringLiteral(" (an unencrypted websocket is used for this machine only)"));
    }
    // Comes last because setStep() needs the finished pages and sets the focus on m_start.
    setStep(PageStates::info);
}

VerificationPhoneAlert::~VerificationPhoneAlert() {
    if (m_socket) {
        // The socket's signals are cut off before close(); otherwise the disconnected handler
        // could call fail() and switch pages on a dialog that is being destroyed.
        m_socket->disconnect(this);
        m_socket->close();
    }
    LoginAlert::releaseOpenFlag();
}

bool VerificationPhoneAlert::isConnected() const {
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

// The step and the page are both updated before the signal goes out, so a listener that reads
// step() gets the new value. Error, success and loading have no field or button of their own to
// focus.
void VerificationPhoneAlert::setStep(PageStates step) {
    m_step = step;
    m_pages->setCurrentIndex(static_cast<int>(step));
    switch (step) {
    case PageStates::info:
        m_start->setFocus();
        break;
    case PageStates::phone:
        m_phone->setFocus();
        break;
    case PageStates::code:
        m_code->setFocus();
        break;
    default:
        break;
    }
    Q_EMIT stepChanged(step);
}

void VerificationPhoneAlert::sendPhone() {
    // Return and the button both lead here. The step test stops a second request, since the first
    // one has already moved the dialog to loading.
    if (m_step != PageStates::phone || !m_phone->isEnabled())
        return;
    const auto problem = AccountValidation::phoneProblem(m_phone->text());
    showProblem(m_phoneProblem, problem);
    if (problem)
        return;
    const QString phone = m_phone->text();
    sendMessage(orderedJsonObject({{QStringLiteral("phone"), phone}}));
    // sendCode() reads the number back from the manager's state instead of the field, so it must
    // be stored before the code page appears.
    if (m_manager)
        m_manager->setTempUserPhone(phone);
    m_outstanding = PageStates::phone;
    setStep(PageStates::loading);
}

void VerificationPhoneAlert::sendCode() {
    if (m_step != PageStates::code)
        return;
    const auto problem = AccountValidation::codeProblem(m_code->text());
    showProblem(m_codeProblem, problem);
    if (problem || !m_account)
        return;
    // The code message names the user, so without a signed-in account nothing is sent and the code
    // page stays as it is.
    const auto *signedIn = std::get_if<AccountLoginedState>(&m_account->state());
    if (!signedIn)
        return;
    const QString phone = m_manager ? m_manager->state().tempUserPhone : QString();
    sendMessage(orderedJsonObject({{QStringLiteral("login"), signedIn->account.user},
                                   {QStringLiteral("phone"), phone},
                                   {QStringLiteral("pin"), m_code->text()}}));
    m_outstanding = PageStates::code;
    setStep(PageStates::loading);
}

// Three cases: with no usable or open connection the failure is scheduled, with a finished
// handshake the message leaves at once, and while the socket is still connecting it waits in
// m_waiting for the connected handler.
void VerificationPhoneAlert::sendMessage(const QByteArray &json) {
    // No connection to come: shown as the error step once the step has moved on to loading.
    if (!m_usable || m_socket->state() == QAbstractSocket::UnconnectedState) {
        const QString reason =
            m_usable ? m_socket->errorString() : QStringLiteral("no usable endpoint");
        // Callers switch to loading right after this method returns. A direct fail() would have
        // its error page covered by that switch, so it runs from the event loop instead. The
        // dialog as context drops the call if it is destroyed first.
        QTimer::singleShot(0, this, [this, reason] {
            fail(QStringLiteral("Phone confirmation: not connected: ") + reason);
        });
        return;
    }
    if (isConnected())
        m_socket->sendTextMessage(QString::fromUtf8(json));
    else
        m_waiting.append(json);
}

void VerificationPhoneAlert::onMessage(const QString &text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Text that is not JSON gives an empty object and so an undefined value, which fails the test
    // below. {"success": true} passes, while {"success": "true"} and {"success": 1} do not, as
    // neither is a boolean.
    const QJsonValue success = document.object().value(QStringLiteral("success"));
    // Anything but an object with a boolean "success" counts as a refusal.
    if (!document.isObject() || !success.isBool() || !success.toBool()) {
        fail(QStringLiteral("Phone confirmation refused: ") + text);
        return;
    }
    // The same reply means different things by turn: with phone outstanding it opens the code
    // page, with code outstanding it finishes the dialog. Once m_outstanding is success, further
    // positive replies change nothing.
    if (m_outstanding == PageStates::phone) {
        m_outstanding = PageStates::code;
        setStep(PageStates::code);
    } else if (m_outstanding == PageStates::code) {
        m_outstanding = PageStates::success;
        setStep(PageStates::success);
        fireAndForget(confirmed());
        // The dialog closes after kAutoCloseMs whether or not the profile has finished loading.
        QTimer::singleShot(kAutoCloseMs, Qt::PreciseTimer, this, &QDialog::accept);
    }
}

void VerificationPhoneAlert::fail(const QString &logLine) {
    // The first outcome stands: a later failure neither replaces the success page nor logs again
    // and starts a second closing timer.
    if (m_step == PageStates::error || m_step == PageStates::success)
        return;
    logger().log(logLine);
    setStep(PageStates::error);
    QTimer::singleShot(kAutoCloseMs, Qt::PreciseTimer, this, &QDialog::reject);
}

// Loading may outlast the dialog, so m_profile is read before the wait and no member is touched
// after it. The trigger is raised even without a ProfileCubit.
QCoro::Task<void> VerificationPhoneAlert::confirmed() {
    // The profile page shows the new phone once the profile is loaded again.
    ProfileCubit *profile = m_profile;
    if (profile)
        co_await profile->profileGet();
    Profile::instance().raiseDialogTrigger();
}
