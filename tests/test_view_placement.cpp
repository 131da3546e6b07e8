// The views the main window opens without a modal loop come up centred on it, never on its menu
// bar, and Escape closes each of them.
#include "app/UFrmMain.h"
#include "app/uStartup.h"
#include "cli/uCmdLine.h"
#include "model/uLocalPara.h"
#include "records/uRecDetail.h"
#include "records/uUpsRec.h"
#include "store/uRecordDb.h"
#include "support/TestSupport.h"
#include "ui/uWindowContext.h"
#include "ui/uViewRegistry.h"

#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The tool's windows made as at start-up, with a settings folder of the test's own.
class ToolWindows : public ::testing::Test {
protected:
    // Reads the settings and makes the windows; the test may change them before it starts them.
    void makeWindows()
    {
        ResetAll();
        ASSERT_TRUE(dir.isValid());
        TCmdLine options;
        QString error;
        ASSERT_TRUE(ParseCmdLine({"zyrtool", "--settings-dir", dir.path()}, options, error));
        startup = std::make_unique<TStartup>(options, TestContext());
        ASSERT_TRUE(startup->CreateWindows(error)) << error.toStdString();
    }
    void TearDown() override
    {
        startup.reset();
        SetSettingsFolderOverride(QString());
        ResetAll();
    }

    QTemporaryDir dir;
    std::unique_ptr<TStartup> startup;
};

class ViewPlacement : public ToolWindows, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(makeWindows());
        startup->Start(); // the main window centred on the desktop
        startup->Main()->tmr1->stop();
    }
};

TEST_P(ViewPlacement, OpensCentredOnTheMainWindowAndEscapeClosesIt)
{
    TFrmMain* main = startup->Main();
    const QString name = QString::fromLatin1(GetParam());
    ASSERT_TRUE(TestContext().OpenRegisteredView(name));
    QWidget* view = FindShownWindow(name);
    ASSERT_NE(view, nullptr) << GetParam();
    ASSERT_NE(view, static_cast<QWidget*>(main));

    const QRect room = main->screen()->availableGeometry();
    const QRect at = view->frameGeometry();
    if (at.width() <= room.width() && at.height() <= room.height()) {
        const QPoint off = at.center() - main->frameGeometry().center();
        EXPECT_LE(off.manhattanLength(), 4)
            << GetParam() << " off the main window's centre by " << off.x() << "," << off.y();
    } else {
        // Bigger than the screen: its title bar stays on it, over the main window.
        EXPECT_TRUE(room.contains(at.topLeft())) << GetParam();
        EXPECT_TRUE(at.contains(main->frameGeometry().center())) << GetParam();
    }

    // Opened again while open: brought to the front where the operator left it.
    view->move(at.topLeft() + QPoint(13, 7));
    ASSERT_TRUE(TestContext().OpenRegisteredView(name));
    EXPECT_EQ(view->frameGeometry().topLeft(), at.topLeft() + QPoint(13, 7));

    ASSERT_TRUE(QTest::qWaitForWindowActive(view, 2000)) << GetParam();
    const QPointer<QWidget> shown = view; // a view freed at its close is gone after Escape
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_TRUE(!shown || !shown->isVisible()) << GetParam() << " stays open after Escape";
    EXPECT_TRUE(main->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Views, ViewPlacement,
                         ::testing::Values("frmUpsPara", "frmMdbCfg", "frmUpsRec", "frmTrend", "frmJournal",
                                           "frmTrack", "frmMdbView", "frmViewMdbuff", "frmDict", "frmGuide"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// The main window's pages open by name as their tabs do, and the picture of either is of the main
// window; a page the service settings hide ("1": the Module page's box unticked) stays hidden and
// is not shown.
class MainPagesByName : public ToolWindows, public ::testing::WithParamInterface<const char*> {};

TEST_P(MainPagesByName, TheModulePageOpensUnlessHidden)
{
    ASSERT_NO_FATAL_FAILURE(makeWindows());
    LocalPara.PageSheet = QString::fromLatin1(GetParam());
    TFrmMain* main = startup->Main();
    main->ApplyMenuVisibility();
    startup->Start();
    ASSERT_EQ(main->PageControl1->currentWidget(), main->TabSheet1);
    ASSERT_TRUE(TestContext().OpenRegisteredView(QStringLiteral("TabSheet2")));
    const bool shown = LocalPara.PageSheet == "11";
    EXPECT_EQ(main->PageControl1->currentWidget(), shown ? main->TabSheet2 : main->TabSheet1);
    EXPECT_EQ(FindShownWindow(QStringLiteral("TabSheet2")), shown ? static_cast<QWidget*>(main) : nullptr);
    ASSERT_TRUE(TestContext().OpenRegisteredView(QStringLiteral("TabSheet1")));
    EXPECT_EQ(main->PageControl1->currentWidget(), main->TabSheet1);
    EXPECT_EQ(FindShownWindow(QStringLiteral("TabSheet1")), main);
}

INSTANTIATE_TEST_SUITE_P(PageSheet, MainPagesByName, ::testing::Values("11", "1"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param[1] ? "ModulePageShown" : "ModulePageHidden");
                         });

// frmRecDetail opened by name shows what a double click on the first row of the local records
// shows, though the record window was never active to read its list.
using RecordDetailByName = ToolWindows;

TEST_F(RecordDetailByName, ShowsTheFirstLocalRecord)
{
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
    {
        TRecordDb db;
        db.SetFilePath(dir.filePath("data/record.mdb"));
        ASSERT_TRUE(db.OpenRecordDb());
        for (int n : {1, 2}) {
            TRecordData r;
            r.DevID = 1;
            r.RecNo = n;
            r.Year = 2025;
            r.Month = 3;
            r.Day = n;
            r.Hour = 8;
            r.UpsState = 4;
            r.CMMState = n == 1 ? 0xC400 : 0x4400;
            r.InputV_A = 2304;
            ASSERT_TRUE(db.StoreRecord(r).stored);
        }
    }
    ASSERT_NO_FATAL_FAILURE(makeWindows());
    startup->Start();
    ASSERT_TRUE(TestContext().OpenRegisteredView(QStringLiteral("frmRecDetail")));
    TfrmRecDetail* detail = startup->Main()->RecDetail;
    EXPECT_EQ(detail, startup->Main()->frmUpsRec->DetailWindow()) << "the one made at start-up";
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->isVisible());
    EXPECT_EQ(detail->pnlID->text(), "1");
    EXPECT_EQ(detail->pnlDateTime->text(), "2025-03-01 08:00:00");
    EXPECT_EQ(detail->edtCMMState->text(), "C400");
    EXPECT_EQ(detail->edtInputVA->text(), "230.0");
}

} // namespace
