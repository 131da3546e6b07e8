// The port dialog against the real link form, with a pseudo-terminal standing in for the
// cabinet's line.
#include "app/UFrmCommInterface.h"
#include "comm/uFrmCom.h"
#include "model/UShareData.h"
#include "model/uLocalPara.h"
#include "support/TestSupport.h"
#include "ui/uWindowContext.h"
#include "ui/uUiSeam.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QHostAddress>
#include <QTcpServer>
#include <QLineEdit>
#include <QTest>

#include <QCheckBox>
#include <QDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace {

// A pseudo-terminal; the dialog opens its slave side by path, the test reads the master side.
class Pty {
public:
    // Each step can fail: a failed posix_openpt leaves master_ negative, and any later failure
    // returns before slavePath_ is set, so valid() is false either way while the destructor still
    // closes a descriptor that did open.
    Pty()
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling
        // terminal.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        // Non-blocking, so read()'s inner loop gets -1 once the master side is drained instead of
        // waiting for more bytes.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        // ptsname names the slave side; this is the path the tests type into the port box.
        slavePath_ = QString::fromLocal8Bit(ptsname(master_));
    }
    // Only the master descriptor is owned here; the slave side is opened and closed by whoever
    // opens its path.
    ~Pty()
    {
        if (master_ >= 0) ::close(master_);
    }
    // Copying is deleted so the descriptor is closed exactly once.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool valid() const { return master_ >= 0 && !slavePath_.isEmpty(); }
    QString slavePath() const { return slavePath_; }
    // Bytes that arrived on the master side within the time given, events running meanwhile.
    QByteArray read(int waitMs)
    {
        QByteArray got;
        // The deadline starts on entry, and the do-while tries at least once even when waitMs is
        // 0.
        QDeadlineTimer deadline(waitMs);
        do {
            // Runs the event loop so that the link's timers and pending writes, which are event
            // driven, can put bytes on the slave side.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            char buf[256];
            // Drains everything readable now; the loop stops at 0 or at -1 from the empty
            // non-blocking master.
            for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;) got.append(buf, int(n));
            // Returns with the first bytes seen; bytes that arrive after this pass are not waited
            // for.
            if (!got.isEmpty()) break;
            // A short sleep between empty passes keeps the wait from spinning.
            QTest::qSleep(10);
        } while (!deadline.hasExpired());
        return got;
    }

private:
    int master_ = -1;
    QString slavePath_;
};

// Each test starts from reset globals, a settings folder in a temporary directory, a link whose
// timer is driven by hand, and a dialog built on the test context.
class PortDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resets first so nothing left by an earlier test reaches this one's dialog or link.
        ResetAll();
        ASSERT_TRUE(dir.isValid());
        // Settings are redirected so that any save lands in this test's folder, where
        // settingsPath() and settingsText() look.
        SetSettingsFolderOverride(dir.path());
        // Every message box becomes an entry in messages and answers Ok, so failures show up as
        // text to assert on instead of a blocking window.
        TestContext().MessageBox = ([this](const TMessageBoxRequest& r) {
            messages << r.text;
            return QMessageBox::Ok;
        });
        // The link exists before the dialog; Confirm's closing and reopening of the port is
        // checked on it.
        com = std::make_unique<TFrmCom>();
        // With the timer stopped, only the explicit Timer1Timer() calls in a test send requests,
        // so their count is known.
        com->Timer1.stop(); // ticks are driven by hand
        dialog = std::make_unique<TFrmCommInterface>(TestContext());
    }
    void TearDown() override
    {
        // Torn down in reverse order of creation: dialog, then link, then the settings override,
        // then the globals.
        dialog.reset();
        com.reset();
        SetSettingsFolderOverride(QString());
        ResetAll();
    }

    // The file name the settings save writes in the overridden folder.
    QString settingsPath() const { return dir.filePath(QStringLiteral("UserParaIni.ini")); }
    QString settingsText() const
    {
        QFile f(settingsPath());
        // A missing file gives an empty string, so every contains() check on it fails rather than
        // the test crashing.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Shows the dialog as the menu does (modeless here, so the test can press its buttons).
    void showWith(const QString& port, const QString& speed, const QString& protocol)
    {
        // Shown first because showing fills the three boxes from LocalPara, as
        // ShowFillsTheTextsAndCaptionsInBothLanguages checks; texts set before show() would be
        // overwritten.
        dialog->show();
        dialog->ComboBox1->setEditText(port);
        dialog->ComboBox2->setEditText(speed);
        // A listed protocol is selected by index; any other text is typed into the edit field, so
        // unlisted names still reach Confirm as typed.
        const int index = dialog->ComboBox3->findText(protocol);
        if (index >= 0)
            dialog->ComboBox3->setCurrentIndex(index);
        else
            dialog->ComboBox3->setEditText(protocol);
    }
    // A real mouse click, so the button's own clicked handling runs, as it would for a user.
    void confirm() { QTest::mouseClick(dialog->Button1, Qt::LeftButton); }

    QTemporaryDir dir;
    QStringList messages;
    std::unique_ptr<TFrmCom> com;
    std::unique_ptr<TFrmCommInterface> dialog;
};

// Collects the item texts in list order, for comparing a box's list with an expected one.
QStringList itemsOf(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

TEST_F(PortDialog, ComponentsAndLists)
{
    // The widgets are looked up by object name, so these names are part of what the dialog must
    // keep.
    for (const char* name : {"ComboBox1", "ComboBox2", "ComboBox3"}) {
        auto* box = dialog->findChild<QComboBox*>(QLatin1String(name));
        ASSERT_NE(box, nullptr) << name;
        EXPECT_TRUE(box->isEditable()) << name;
    }
    for (const char* name : {"Label1", "Label2", "Label3"})
        EXPECT_NE(dialog->findChild<QLabel*>(QLatin1String(name)), nullptr) << name;
    for (const char* name : {"Button1", "Button2"})
        EXPECT_NE(dialog->findChild<QPushButton*>(QLatin1String(name)), nullptr) << name;

    const QStringList ports = itemsOf(dialog->ComboBox1);
    // At least twenty entries, and the first twenty are COM1 to COM20 in that order.
    ASSERT_GE(ports.size(), 20);
    for (int n = 1; n <= 20; ++n) EXPECT_EQ(ports[n - 1], QStringLiteral("COM%1").arg(n));
    // Every real port of this machine is offered, once, either as one of the COM names or
    // by its own name.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        int offered = ports.count(info.systemLocation());
        for (int n = 1; n <= 20; ++n)
            if (TFrmCom::DeviceName(QStringLiteral("COM%1").arg(n)) == info.systemLocation()) ++offered;
        EXPECT_EQ(offered, 1) << qPrintable(info.systemLocation());
    }
    // Run on a copy; removeDuplicates() returns how many entries it removed, and 0 means no text
    // is listed twice.
    EXPECT_EQ(QStringList(ports).removeDuplicates(), 0);

    EXPECT_EQ(itemsOf(dialog->ComboBox2), (QStringList{"1200", "2400", "4800", "9600", "19200"}));
    EXPECT_EQ(itemsOf(dialog->ComboBox3), (QStringList{"ModBus", "YDT V3.1", "DSP Comm", "TCP+ModBus"}));
    dialog->show();
    // The size is checked after show(), once the dialog has laid itself out.
    EXPECT_EQ(dialog->size(), QSize(233, 178));
}

TEST_F(PortDialog, ShowFillsTheTextsAndCaptionsInBothLanguages)
{
    const struct {
        uint8_t language;
        const char *port, *speed, *protocol, *confirm, *cancel, *title;
    } cases[] = {
        {0, "Port", "Bound Rate", "Protocol", "Confirm", "Cancel", "Set Port"},
        {1, "串口", "波特率", "通讯协议", "确定", "取消", "通讯端口设置"},
    };
    // LocalPara is set before each dialog is built and shown; protocol 1 must select the second
    // item, "YDT V3.1".
    LocalPara.ComName = "COM7";
    LocalPara.BaudRate = 4800;
    LocalPara.curProtocol = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.language));
        LocalPara.Language = c.language;
        // A fresh dialog per case, so the captions come from the language set just before it.
        TFrmCommInterface fresh(TestContext());
        fresh.show();
        EXPECT_EQ(fresh.Label1->text(), QString::fromUtf8(c.port));
        EXPECT_EQ(fresh.Label2->text(), QString::fromUtf8(c.speed));
        EXPECT_EQ(fresh.Label3->text(), QString::fromUtf8(c.protocol));
        EXPECT_EQ(fresh.Button1->text(), QString::fromUtf8(c.confirm));
        EXPECT_EQ(fresh.Button2->text(), QString::fromUtf8(c.cancel));
        EXPECT_EQ(fresh.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(fresh.ComboBox1->currentText(), "COM7");
        EXPECT_EQ(fresh.ComboBox2->currentText(), "4800");
        EXPECT_EQ(fresh.ComboBox3->currentIndex(), 1);
        EXPECT_EQ(fresh.ComboBox3->currentText(), "YDT V3.1");
    }

    // Values outside the lists still show as typed: the port is not listed, 38400 is not a listed
    // speed, and protocol -1 selects no item and leaves the text empty.
    LocalPara.ComName = "/dev/ttyUSB3";
    LocalPara.BaudRate = 38400;
    LocalPara.curProtocol = -1;
    dialog->show();
    EXPECT_EQ(dialog->ComboBox1->currentText(), "/dev/ttyUSB3");
    EXPECT_EQ(dialog->ComboBox2->currentText(), "38400");
    EXPECT_EQ(dialog->ComboBox3->currentIndex(), -1);
    EXPECT_EQ(dialog->ComboBox3->currentText(), "");
}

TEST_F(PortDialog, ConfirmStoresAndReopensThePort)
{
    Pty pty;
    ASSERT_TRUE(pty.valid());

    // Opening at 2400 and then at 9600 shows that a second Confirm on an open port applies the new
    // speed.
    showWith(pty.slavePath(), "2400", "ModBus");
    confirm();
    ASSERT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));
    // Confirm accepts and hides the dialog; no message means no error was raised.
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_TRUE(com->PortOpen());
    EXPECT_EQ(com->SerialPort().BaudRate(), 2400u);

    // Opened again at another speed: the port is closed first and reopened.
    showWith(pty.slavePath(), "9600", "ModBus");
    confirm();
    ASSERT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));
    EXPECT_TRUE(com->PortOpen());
    EXPECT_EQ(com->SerialPort().BaudRate(), 9600u);
    EXPECT_EQ(LocalPara.ComName, pty.slavePath());
    EXPECT_EQ(LocalPara.BaudRate, 9600);
    EXPECT_EQ(LocalPara.curProtocol, 0);
    // The link's active protocol follows the stored one.
    EXPECT_EQ(TestLinkState().ActiveProtocol, 0);
    const QString text = settingsText();
    EXPECT_TRUE(text.contains("ComName=" + pty.slavePath() + "\n")) << qPrintable(text);
    EXPECT_TRUE(text.contains("BaudRate=9600\n")) << qPrintable(text);
    EXPECT_TRUE(text.contains("curProtocol=0\n")) << qPrintable(text);
    EXPECT_TRUE(text.contains("PageSheet=11\n")) << "all eleven keys are saved";

    // The Modbus master polls on the reopened line.
    com->Timer1Timer();
    com->Timer1Timer();
    // HexLine renders 8 bytes of the frame built by WithCrc in the same spaced upper-case form
    // that toHex(' ').toUpper() gives the bytes read from the master.
    EXPECT_EQ(pty.read(3000).toHex(' ').toUpper(),
              QByteArray(HexLine(WithCrc(HexBytes("01 04 75 30 00 2C")).data(), 8).toLatin1()));
}

// The line-speed box: its captions, its state from the settings, and on Confirm the mode of the
// link, the port and the settings file.
TEST_F(PortDialog, FastLineBoxChoosesTheLineSpeedMode)
{
    // Both languages are covered, and FastLine is set only for language 1, so the box is seen both
    // checked and unchecked.
    for (const uint8_t language : {uint8_t(0), uint8_t(1)}) {
        LocalPara.Language = language;
        LocalPara.FastLine = language == 1;
        TFrmCommInterface fresh(TestContext());
        fresh.show();
        auto* box = fresh.findChild<QCheckBox*>("chkFastLine");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), language ? QString::fromUtf8("快速通讯") : QString("Fast line"));
        EXPECT_EQ(box->isChecked(), language == 1);
        EXPECT_TRUE(fresh.rect().contains(box->geometry())) << "the box lies inside the dialog";
        // The shots are written under the build directory for inspection; nothing is asserted on
        // them.
        QDir().mkpath(QStringLiteral(ZYR_BINARY_DIR "/shots"));
        fresh.grab().save(QStringLiteral(ZYR_BINARY_DIR "/shots/portdialog-%1.png").arg(language ? "zh" : "en"));
    }
    // Restored so that the fixture's dialog below shows an unchecked box in English.
    LocalPara.Language = 0;
    LocalPara.FastLine = false;

    Pty pty;
    ASSERT_TRUE(pty.valid());
    showWith(pty.slavePath(), "19200", "ModBus");
    // Checked after showWith(), since showing loads the box from LocalPara.FastLine.
    dialog->chkFastLine->setChecked(true);
    confirm();
    ASSERT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));
    EXPECT_TRUE(LocalPara.FastLine);
    // The mode reaches all three places: the settings, the link and the serial port beneath it.
    EXPECT_TRUE(com->FastLine());
    EXPECT_TRUE(com->SerialPort().FastLine());
    EXPECT_TRUE(settingsText().contains("FastLine=1\n")) << qPrintable(settingsText());
    // On a line-speed link the first tick builds and sends at once.
    com->Timer1Timer();
    EXPECT_EQ(pty.read(3000).toHex(' ').toUpper(),
              QByteArray(HexLine(WithCrc(HexBytes("01 04 75 30 00 2C")).data(), 8).toLatin1()));

    // Reopening shows the box checked from the stored setting; unchecking it and confirming turns
    // the mode off in the link, the port and the file.
    showWith(pty.slavePath(), "19200", "ModBus");
    EXPECT_TRUE(dialog->chkFastLine->isChecked());
    dialog->chkFastLine->setChecked(false);
    confirm();
    EXPECT_FALSE(com->FastLine());
    EXPECT_FALSE(com->SerialPort().FastLine());
    EXPECT_TRUE(settingsText().contains("FastLine=0\n")) << qPrintable(settingsText());
}

TEST_F(PortDialog, Com12IsStoredAsTyped)
{
    // COM12 is a device of its own (/dev/ttyS11 here), which this machine may or may not have;
    // whatever the open does, the typed name is what the settings hold.
    showWith("COM12", "9600", "ModBus");
    confirm();
    EXPECT_EQ(LocalPara.ComName, "COM12");
    EXPECT_EQ(LocalPara.BaudRate, 9600);
    // The port holds the device that DeviceName maps the name to, while LocalPara keeps the typed
    // name.
    EXPECT_EQ(com->SerialPort().CommName(), TFrmCom::DeviceName("COM12"));
    // Both outcomes are accepted: an open port also saves the settings, while a failed open raises
    // exactly one message.
    if (com->PortOpen()) {
        EXPECT_TRUE(settingsText().contains("ComName=COM12\n"));
        EXPECT_TRUE(settingsText().contains("BaudRate=9600\n"));
    } else {
        EXPECT_EQ(messages.size(), 1);
    }
}

TEST_F(PortDialog, DspCommStoresTwoAndSendsNothing)
{
    Pty pty;
    ASSERT_TRUE(pty.valid());
    showWith(pty.slavePath(), "9600", "DSP Comm");
    confirm();
    ASSERT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));
    EXPECT_EQ(LocalPara.curProtocol, 2);
    EXPECT_EQ(TestLinkState().ActiveProtocol, 2);
    EXPECT_TRUE(settingsText().contains("curProtocol=2\n"));
    EXPECT_TRUE(com->PortOpen()) << "the port reopens";
    // Forty ticks under protocol 2; nothing reaches the master within 300 ms and the transmit
    // counter stays at 0.
    for (int i = 0; i < 40; ++i) com->Timer1Timer();
    EXPECT_EQ(pty.read(300), QByteArray());
    EXPECT_EQ(TestCommDebug().TxCount, 0);
}

TEST_F(PortDialog, ProtocolIndexOfTheText)
{
    const struct {
        const char* text;
        int protocol;
    } cases[] = {{"ModBus", 0}, {"YDT V3.1", 1}, {"TCP+ModBus", 3}, {"modbus", 0}, {"RTU", -1}, {"", -1}};
    // "TCP+ModBus" names a gateway on the network in the port box.
    QTcpServer gateway;
    // Port 0 lets the system choose a free port; serverPort() then gives the one chosen.
    ASSERT_TRUE(gateway.listen(QHostAddress::LocalHost, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new pseudo-terminal per case, so each Confirm opens a fresh line.
        Pty pty;
        ASSERT_TRUE(pty.valid());
        // Protocol 3 needs a host and port in the port box; every other case uses the
        // pseudo-terminal.
        showWith(c.protocol == 3 ? QStringLiteral("127.0.0.1:%1").arg(gateway.serverPort()) : pty.slavePath(), "9600",
                 "ModBus");
        // The typed text replaces the selected "ModBus", so the protocol index comes from this
        // text alone.
        dialog->ComboBox3->setEditText(QString::fromUtf8(c.text));
        confirm();
        EXPECT_EQ(LocalPara.curProtocol, c.protocol);
        EXPECT_EQ(TestLinkState().ActiveProtocol, c.protocol);
        // Closed so the next case's Confirm opens its own port.
        com->ClosePort();
    }
}

TEST_F(PortDialog, SpeedThatIsNotAWholeNumber)
{
    // None of these is a whole number: letters, an inner space, a decimal point, an empty field, a
    // value too large for an int, and a hexadecimal prefix.
    const char* const texts[] = {"abc", "96 00", "9600.0", "", "99999999999", "0x2580"};
    for (const char* speed : texts) {
        SCOPED_TRACE(speed);
        messages.clear();
        // Default settings each case; the checks below expect their BaudRate of 2400 to stay
        // untouched.
        LocalPara = TLocalPara{};
        LocalPara.curProtocol = 1;
        TestLinkState().ActiveProtocol = 1;
        // "DSP Comm" would store protocol 2 if reached, so the unchanged 1 shows the protocol is
        // not taken once the speed fails, while the port name already is.
        showWith("COM5", QString::fromUtf8(speed), "DSP Comm");
        confirm();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0],
                  QStringLiteral("'%1' is not a valid integer value").arg(QString::fromUtf8(speed)));
        EXPECT_EQ(LocalPara.ComName, "COM5") << "already taken when the speed fails";
        EXPECT_EQ(LocalPara.BaudRate, 2400);
        EXPECT_EQ(LocalPara.curProtocol, 1);
        EXPECT_EQ(TestLinkState().ActiveProtocol, 1);
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
        EXPECT_FALSE(com->PortOpen());
        EXPECT_FALSE(QFile::exists(settingsPath())) << "nothing is saved";
    }
}

TEST_F(PortDialog, PortThatCannotBeOpened)
{
    TestLinkState().ActiveProtocol = 0;
    // A path inside the temporary folder that does not exist.
    const QString missing = dir.filePath("no-such-tty");
    showWith(missing, "19200", "YDT V3.1");
    confirm();
    ASSERT_EQ(messages.size(), 1);
    // The defined message as it stands, then the device and the system's reason.
    EXPECT_EQ(messages[0].section('\n', 0, 0), QString::fromLatin1(TComm::MsgOpenFailed));
    EXPECT_EQ(messages[0].section('\n', 1), "Port " + missing + ": No such file or directory");
    EXPECT_EQ(LocalPara.ComName, missing);
    EXPECT_EQ(LocalPara.BaudRate, 19200);
    // The form's values are stored even though the open failed, with "YDT V3.1" as 1, yet the link
    // keeps its protocol and no file is written.
    EXPECT_EQ(LocalPara.curProtocol, 1);
    EXPECT_EQ(TestLinkState().ActiveProtocol, 0) << "the link keeps its protocol";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(com->PortOpen());
    EXPECT_FALSE(QFile::exists(settingsPath()));

    // A plain file is not a port either.
    messages.clear();
    // An empty regular file: it opens as a path but is not a character device.
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    showWith(plain.fileName(), "9600", "ModBus");
    confirm();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].section('\n', 0, 0), QString::fromLatin1(TComm::MsgNotCommHandle));
    EXPECT_EQ(messages[0].section('\n', 1), "Port " + plain.fileName() + ": not a character device");
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(PortDialog, CancelChangesNothing)
{
    TestLinkState().ActiveProtocol = 0;
    const TLocalPara before = LocalPara;
    // The speed "abc" would fail Confirm; Cancel does not parse it, so no message appears.
    showWith("COM9", "abc", "DSP Comm");
    QTest::mouseClick(dialog->Button2, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(LocalPara.ComName, before.ComName);
    EXPECT_EQ(LocalPara.BaudRate, before.BaudRate);
    EXPECT_EQ(LocalPara.curProtocol, before.curProtocol);
    EXPECT_EQ(TestLinkState().ActiveProtocol, 0);
    EXPECT_FALSE(com->PortOpen());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(QFile::exists(settingsPath()));
}

TEST_F(PortDialog, RunsModallyThroughTheSeam)
{
    Pty pty;
    ASSERT_TRUE(pty.valid());
    // Set before the dialog is built, so that showing it fills the boxes with these values.
    LocalPara.ComName = pty.slavePath();
    LocalPara.BaudRate = 1200;
    // The modal hook replaces a blocking exec: it shows the dialog, runs Confirm's handler
    // directly and returns the result, so the test never enters a nested event loop.
    TestContext().Modal = ([](QDialog* d) {
        auto* dlg = qobject_cast<TFrmCommInterface*>(d);
        dlg->show();
        dlg->Button1Click();
        return dlg->result();
    });
    TFrmCommInterface modal(TestContext());
    // ExecModal goes through the hook installed above.
    EXPECT_EQ(TestContext().ExecModal(&modal), QDialog::Accepted);
    EXPECT_TRUE(com->PortOpen());
    EXPECT_EQ(com->SerialPort().BaudRate(), 1200u) << "the shown texts are what Confirm takes";
}

} // namespace

namespace {

// "TCP+ModBus" with HOST:PORT in the port box: the speed box is greyed out and the reply wait
// is asked instead; Confirm keeps protocol 3 and the name as typed, and the link connects to
// the gateway.
TEST_F(PortDialog, TcpModbusStoresProtocolThreeAndTheHostAndConnects)
{
    QTcpServer gateway;
    ASSERT_TRUE(gateway.listen(QHostAddress::LocalHost, 0));
    const QString name = QStringLiteral("127.0.0.1:%1").arg(gateway.serverPort());
    // With a serial name and "ModBus", the speed box is enabled and the reply-wait field is not;
    // the next showWith() switches both.
    showWith(QStringLiteral("COM1"), "2400", "ModBus");
    EXPECT_TRUE(dialog->ComboBox2->isEnabled());
    EXPECT_FALSE(dialog->edtTimeout->isEnabled()) << "a serial line has no reply wait of its own";
    showWith(name, "2400", "TCP+ModBus");
    EXPECT_TRUE(dialog->NetworkChosen());
    EXPECT_FALSE(dialog->ComboBox2->isEnabled()) << "a gateway has no speed";
    EXPECT_TRUE(dialog->edtTimeout->isEnabled());
    // The port box still lists the serial ports.
    EXPECT_EQ(dialog->ComboBox1->itemText(0), QStringLiteral("COM1"));
    // The wait of 800 must reach LocalPara, the link and the file alike.
    dialog->edtTimeout->setText(QStringLiteral("800"));
    confirm();
    ASSERT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));
    EXPECT_EQ(LocalPara.curProtocol, 3);
    EXPECT_EQ(LocalPara.ComName, name);
    EXPECT_EQ(LocalPara.NetTimeout, 800);
    EXPECT_EQ(com->NetTimeoutMs(), 800);
    EXPECT_EQ(TestLinkState().ActiveProtocol, 3);
    EXPECT_TRUE(TestLinkState().SpeaksModbus()) << "TCP+ModBus runs the Modbus master";
    const QString text = settingsText();
    EXPECT_TRUE(text.contains("curProtocol=3\n")) << qPrintable(text);
    EXPECT_TRUE(text.contains("ComName=" + name + "\n")) << qPrintable(text);
    EXPECT_TRUE(text.contains("NetTimeout=800\n")) << qPrintable(text);
    // The connection is made asynchronously; QTRY keeps events running for up to 5 s until the
    // gateway sees it and the link reports open and no longer connecting.
    QTRY_VERIFY_WITH_TIMEOUT(gateway.hasPendingConnections(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(com->PortOpen() && !com->PortConnecting(), 5000);
}

// RTU over TCP in the port box with "ModBus"; a bad reply wait or a bad address is told and the
// dialog stays open.
TEST_F(PortDialog, RtuOverTcpUnderModbusAndMistakesAreTold)
{
    showWith(QStringLiteral("rtu-tcp://127.0.0.1:4001"), "2400", "ModBus");
    EXPECT_TRUE(dialog->NetworkChosen());
    EXPECT_FALSE(dialog->ComboBox2->isEnabled());
    // A wait that is not a number gives one message quoting the text; nothing is opened.
    dialog->edtTimeout->setText(QStringLiteral("soon"));
    confirm();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QLatin1String("'soon'"))) << qPrintable(messages[0]);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(com->PortOpen());

    messages.clear();
    // The wait is made valid first, so the one message comes from port 99999 exceeding the 65535
    // limit named in its text.
    dialog->edtTimeout->setText(QStringLiteral("1500"));
    showWith(QStringLiteral("tcp://host:99999"), "2400", "ModBus");
    confirm();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QLatin1String("65535"))) << qPrintable(messages[0]);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(com->PortOpen());
}

} // namespace
