// The names the exports of a site visit offer (the cabinet's address, identification and day,
// or the defined name when no cabinet is known) and the message that confirms each save with
// its full path, in both languages.
#include "support/TestSupport.h"
#include "comm/uFrmCom.h"
#include "model/UShareData.h"
#include "model/uDataFunc.h"
#include "model/uLocalPara.h"
#include "model/uSiteFileName.h"
#include "model/uUpsInfo.h"
#include "records/uFrmJournal.h"
#include "records/uUpsRec.h"
#include "support/DialogScript.h"
#include "support/FakeTransport.h"
#include "support/FileDialogScript.h"
#include "support/TestSupport.h"
#include "ui/uWindowContext.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The fixed day every expected name carries, written as 20240518.
const QDate Day(2024, 5, 18);

// Builds identification object 1 on a given values object: three type characters padded with
// blanks, a zero byte, then the rating high byte first; 50 gives 0x00, 0x32.
void setIdentificationOn(TCabinetValues& values, const char* type, int rating)
{
    uint8_t bytes[6] = {' ', ' ', ' ', 0, uint8_t(rating >> 8), uint8_t(rating & 0xFF)};
    // At most three characters are copied; an empty type leaves three blanks, which read back as
    // no identification.
    std::memcpy(bytes, type, std::min<size_t>(std::strlen(type), 3));
    values.StoreIdentification(1, bytes);
}

// The identification object 1 that the cabinet at address answered: its type and rating.
void setIdentification(const char* type, int rating, int address = 1)
{
    // Same six-byte layout as above, but stored on the values of the test context's cabinet at
    // address.
    uint8_t bytes[6] = {' ', ' ', ' ', 0, uint8_t(rating >> 8), uint8_t(rating & 0xFF)};
    std::memcpy(bytes, type, std::min<size_t>(std::strlen(type), 3));
    TestValues(address).StoreIdentification(1, bytes);
}

// Each case shows which parts join the stem: the address only when nonzero, the identification
// only when something is left of it, the day only when valid, each after an underscore; with none
// of them the stem and suffix alone remain.
TEST(SiteFileName, NamesWhatIsKnownAndNothingElse)
{
    struct Case {
        const char* stem;
        const char* suffix;
        int address;
        const char* identification;
        QDate day;
        const char* name;
    } cases[] = {
        {"UpsRecord", "csv", 0, "", QDate(), "UpsRecord.csv"},
        {"UpsRecord", "csv", 3, "ZYR-50kVA", Day, "UpsRecord_3_ZYR-50kVA_20240518.csv"},
        {"ServiceReport", "pdf", 3, "", Day, "ServiceReport_3_20240518.pdf"},
        {"ServiceReport", "pdf", 0, "ZYR-50kVA", QDate(), "ServiceReport_ZYR-50kVA.pdf"},
        {"ServiceReport", "pdf", 0, "", Day, "ServiceReport_20240518.pdf"},
        {"Settings", "json", 15, "ZYR-200kVA", Day, "Settings_15_ZYR-200kVA_20240518.json"},
        // What a cabinet sends is made safe for a file name: no blank, no folder, no dot first.
        {"UpsRecord", "csv", 12, "ZYR 50/kVA", Day, "UpsRecord_12_ZYR-50-kVA_20240518.csv"},
        {"UpsRecord", "csv", 2, "../x", Day, "UpsRecord_2_x_20240518.csv"},
        {"UpsRecord", "csv", 2, "  ", Day, "UpsRecord_2_20240518.csv"},
        {"UpsRecord", "csv", 2, "机柜", Day, "UpsRecord_2_20240518.csv"},
    };
    // Streams the expected name so a failing case is identified.
    for (const Case& c : cases)
        EXPECT_EQ(SiteFileName(c.stem, c.suffix, {c.address, QString::fromUtf8(c.identification), c.day}),
                  QString::fromUtf8(c.name))
            << c.name;
}

TEST(SiteFileName, TheRecordExportKeepsTheDefinedNameWithoutACabinet)
{
    // With no identification the defined name is kept even though an address and day are given.
    EXPECT_EQ(RecordCsvName(QString(), 3, Day), "UpsRecord.csv");
    EXPECT_EQ(RecordCsvName(QStringLiteral("ZYR-50kVA"), 3, Day), "UpsRecord_3_ZYR-50kVA_20240518.csv");
}

TEST(SiteFileName, IdentificationIsTheTypeAndRatingTheCabinetAnswered)
{
    ResetAll();
    // Nothing stored yet, so no text; with rating 0 below only the type is shown, with no kVA
    // part.
    EXPECT_EQ(CabinetIdentificationText(TestValues(), 1), QString()) << "nothing read yet";
    setIdentification("ZYR", 50);
    EXPECT_EQ(CabinetIdentificationText(TestValues(), 1), "ZYR-50kVA");
    setIdentification("ZYR", 0);
    EXPECT_EQ(CabinetIdentificationText(TestValues(), 1), "ZYR");
    ResetAll();
}

// The identification names the files of the cabinet it was read from only: after another
// address is selected the name leaves it out until that cabinet has told its own, and a line
// opened on another port starts with no cabinet known.
TEST(SiteFileName, IdentificationBelongsToTheCabinetItWasReadFrom)
{
    ResetAll();
    setIdentification("ZYR", 50, 1);
    // FrmCom->Values(address) sees what TestValues(address) stored, so both reach the same
    // per-address values.
    EXPECT_EQ(CabinetIdentificationText(FrmCom->Values(1), 1), "ZYR-50kVA");
    EXPECT_EQ(CabinetIdentificationText(FrmCom->Values(2), 2), QString()) << "cabinet 2 has not told";
    EXPECT_EQ(SiteFileName("Settings", "json", {2, CabinetIdentificationText(FrmCom->Values(2), 2), Day}),
              "Settings_2_20240518.json");
    setIdentification("QOL", 30, 2);
    EXPECT_EQ(CabinetIdentificationText(FrmCom->Values(2), 2), "QOL-30kVA");
    EXPECT_EQ(CabinetIdentificationText(FrmCom->Values(1), 1), "ZYR-50kVA") << "each keeps its own";
    // Addresses 0 and 16 hold no identification here.
    EXPECT_EQ(CabinetIdentificationText(FrmCom->Values(0), 0), QString());
    EXPECT_EQ(CabinetIdentificationText(FrmCom->Values(16), 16), QString());
    // Each cabinet's object shows its own identification.
    EXPECT_EQ(TestValues(1).TypeText(), "ZYR");
    EXPECT_EQ(TestValues(2).TypeText(), "QOL");

    // A link of its own with its timer stopped; the fake line reports open through the flag and
    // accepts every write.
    TFrmCom link;
    link.Timer1.stop();
    bool open = false;
    UseFakeLine(
        link, [&open] { return open; }, [](const uint8_t*, int) { return true; });
    setIdentificationOn(link.Values(1), "ZYR", 50);
    // The identification stored before the first open is gone after it, so opening a line starts
    // with no cabinet known.
    link.OpenPort(QStringLiteral("/dev/ttyZYR-a"), 9600);
    open = true;
    EXPECT_EQ(CabinetIdentificationText(link.Values(1), 1), QString())
        << "the first line opened knows no cabinet";
    setIdentificationOn(link.Values(1), "ZYR", 50);
    // Closing and reopening the same port keeps what was read; a different port name clears it.
    link.ClosePort();
    link.OpenPort(QStringLiteral("/dev/ttyZYR-a"), 9600);
    EXPECT_EQ(CabinetIdentificationText(link.Values(1), 1), "ZYR-50kVA") << "the same port, the same cabinet";
    link.ClosePort();
    link.OpenPort(QStringLiteral("/dev/ttyZYR-b"), 9600);
    EXPECT_EQ(CabinetIdentificationText(link.Values(1), 1), QString()) << "another port, maybe another cabinet";
    link.ClosePort();
    ResetAll();
}

// Each test writes into a fresh temporary folder used as the settings folder; TearDown drops the
// override and puts the language back to 0.
class SiteFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAll();
        ASSERT_TRUE(dir_.isValid());
        SetSettingsFolderOverride(dir_.path());
    }
    void TearDown() override
    {
        SetSettingsFolderOverride(QString());
        LocalPara.Language = 0;
        ResetAll();
    }
    QTemporaryDir dir_;
};

// The record export: the name offered, then, once the file is whole, the message with the
// full path; a file that cannot be written is told and not confirmed.
TEST_F(SiteFilesTest, RecordExportOffersTheSitesNameAndConfirmsWithTheFullPath)
{
    // The record window's timer is stopped, and one record is stored so the export has content to
    // write.
    TfrmUpsRec w(TestContext());
    w.tmr1->stop();
    TRecordData rec;
    rec.DevID = 1;
    rec.RecNo = 1;
    rec.Year = 2024;
    rec.Month = 5;
    rec.Day = 18;
    ASSERT_TRUE(w.Db().StoreRecord(rec).stored);
    // The record export names its file with the current date, not the record's day, so the
    // expected names are built at run time.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    struct Case {
        int language;
        const char* type; // "" when no identification was read
        QString offered;
        const char* saved;
    } cases[] = {
        {0, "", QStringLiteral("UpsRecord.csv"), "The records are saved in %1"},
        {0, "ZYR", QStringLiteral("UpsRecord_1_ZYR-50kVA_%1.csv").arg(today), "The records are saved in %1"},
        {1, "ZYR", QStringLiteral("UpsRecord_1_ZYR-50kVA_%1.csv").arg(today), "记录已保存到 %1"},
    };
    for (const Case& c : cases) {
        LocalPara.Language = uint8_t(c.language);
        // An empty type stores rating 0 and three blanks, which leaves the identification empty
        // and the defined name offered.
        setIdentification(c.type, *c.type ? 50 : 0);
        DialogScript script;
        FileDialogScript files;
        // One path per language, removed after each case so the next save writes a new file.
        const QString path = dir_.filePath(QStringLiteral("export_%1.csv").arg(c.language));
        files.answers.push_back(path);
        w.btnSaveAsExcel->click();
        ASSERT_EQ(files.asked.size(), 1u);
        EXPECT_EQ(files.asked[0].fileName, c.offered);
        EXPECT_TRUE(QFileInfo(path).size() > 0);
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].icon, QMessageBox::Information);
        EXPECT_EQ(script.messages[0].text, QString::fromUtf8(c.saved).arg(QDir::toNativeSeparators(path)));
        QFile::remove(path);
    }
    LocalPara.Language = 0;
    DialogScript script;
    FileDialogScript files;
    // A folder that does not exist makes the save fail; the message starts with the failure, not
    // with the confirmation.
    files.answers.push_back(dir_.filePath("no-such-folder/r.csv"));
    w.btnSaveAsExcel->click();
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_TRUE(script.messages[0].text.startsWith("Failed to save file")) << script.messages[0].text.toStdString();
}

TEST_F(SiteFilesTest, ServiceReportOffersTheSitesNameAndConfirmsWithTheFullPath)
{
    // Identification is stored for cabinet 4; choosing index 4 in the combo gives the name address
    // 4, as the expected name shows.
    setIdentification("ZYR", 50, 4);
    TfrmJournal w(TestContext());
    w.dtpDay->setDate(Day);
    w.cbbCabinet->setCurrentIndex(4);
    struct Case {
        int language;
        const char* saved;
    } cases[] = {{0, "The service report is saved in %1"}, {1, "服务报告已保存到 %1"}};
    for (const Case& c : cases) {
        LocalPara.Language = uint8_t(c.language);
        DialogScript script;
        FileDialogScript files;
        const QString path = dir_.filePath(QStringLiteral("report_%1.pdf").arg(c.language));
        files.answers.push_back(path);
        w.btnReport->click();
        ASSERT_EQ(files.asked.size(), 1u);
        EXPECT_EQ(files.asked[0].fileName, "ServiceReport_4_ZYR-50kVA_20240518.pdf");
        // The saved file must begin with the PDF header, not merely exist.
        EXPECT_TRUE(FileBytes(path).startsWith("%PDF-"));
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].icon, QMessageBox::Information);
        EXPECT_EQ(script.messages[0].text, QString::fromUtf8(c.saved).arg(QDir::toNativeSeparators(path)));
    }
    // Not written: the error, and no word of a save.
    LocalPara.Language = 0;
    DialogScript script;
    FileDialogScript files;
    files.answers.push_back(dir_.filePath("no-such-folder/r.pdf"));
    w.btnReport->click();
    ASSERT_EQ(script.messages.size(), 1u);
    // The failed save is shown with the critical icon and its text must not mention a save.
    EXPECT_EQ(script.messages[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(script.messages[0].text.contains("saved"));
}

} // namespace
