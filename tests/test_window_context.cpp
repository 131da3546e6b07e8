// The window context: what one context's windows share stays in that context. Its dialogs,
// views, grace counter and accepted password are its own, so two contexts (two runs, two
// tests) never answer or open each other's.
#include "model/UShareData.h"
#include "support/TestSupport.h"
#include "ui/uGuard.h"
#include "ui/uPassword.h"
#include "ui/uReqSlots.h"
#include "ui/uWindowContext.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(WindowContext, EachContextAnswersOnlyItsOwnBoxes)
{
    ResetAll();
    TLocalPara settings;
    TWindowContext first(settings);
    TWindowContext second(settings);
    QStringList firstTexts, secondTexts;
    first.MessageBox = [&](const TMessageBoxRequest& r) {
        firstTexts << r.text;
        return QMessageBox::Ok;
    };
    second.MessageBox = [&](const TMessageBoxRequest& r) {
        secondTexts << r.text;
        return QMessageBox::Ok;
    };
    ASSERT_FALSE(LinkPortOpen());
    EXPECT_FALSE(CheckPortOpen(first, nullptr));
    EXPECT_EQ(firstTexts, QStringList{"COM Port is off !"});
    EXPECT_TRUE(secondTexts.isEmpty()) << "the other context's handler is never asked";
}

// Without a handler the real box runs; on the offscreen platform nobody can answer it, so it
// takes its default button instead of waiting.
TEST(WindowContext, WithoutAHandlerABoxNobodyCanAnswerTakesItsDefault)
{
    TLocalPara settings;
    TWindowContext context(settings);
    TMessageBoxRequest r;
    r.title = QStringLiteral("Context");
    r.text = QStringLiteral("a question");
    r.buttons = QMessageBox::Yes | QMessageBox::No;
    r.defaultButton = QMessageBox::No;
    testing::internal::CaptureStderr();
    const QMessageBox::StandardButton answer = context.ShowMessageBox(r);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, QMessageBox::No);
    EXPECT_EQ(err, "Context: message: a question\n");
}

TEST(WindowContext, ViewsGraceAndPasswordBelongToTheirContext)
{
    ResetAll();
    TLocalPara settings;
    TWindowContext first(settings);
    TWindowContext second(settings);
    int opened = 0;
    first.RegisterView(QStringLiteral("frmSome"), [&] { ++opened; });
    EXPECT_TRUE(first.OpenRegisteredView(QStringLiteral("frmSome")));
    EXPECT_FALSE(second.OpenRegisteredView(QStringLiteral("frmSome")));
    EXPECT_FALSE(first.OpenRegisteredView(QStringLiteral("frmOther")));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(first.RegisteredViews(), QStringList{"frmSome"});
    EXPECT_TRUE(second.RegisteredViews().isEmpty());

    // An accepted guard starts the grace of its own context's counter only.
    int32_t firstGrace = 0, secondGrace = 0;
    first.SetPswGraceCounter(&firstGrace);
    second.SetPswGraceCounter(&secondGrace);
    first.Modal = [](QDialog* d) {
        auto* prompt = qobject_cast<TfrmPassword*>(d);
        if (!prompt) return int(QDialog::Rejected);
        prompt->show();
        QTest::keyClicks(prompt->edtPsw, QLatin1String(MasterPsw));
        QTest::mouseClick(prompt->btnSure, Qt::LeftButton);
        return prompt->result();
    };
    EXPECT_TRUE(GuardAction(first, nullptr, TGuardKind::AlarmMaskMenu));
    EXPECT_EQ(firstGrace, 60);
    EXPECT_EQ(secondGrace, 0);
    EXPECT_EQ(first.AcceptedPsw, QLatin1String(MasterPsw));
    EXPECT_TRUE(second.AcceptedPsw.isEmpty());
}

} // namespace
