/*
 * Shows the service guide: Markdown pages in a text browser, with Back and Contents buttons.
 * ShowIndex finds the guide folder and opens the index page of the current language, or lists the
 * folders it searched. The language of the shown pages is remembered. Each show and each
 * activation compares it with the current language and returns to the index when they differ.
 */
#include "diag/uFrmGuide.h"
#include "ui/uWindowContext.h"

#include "model/UShareData.h"
#include "model/uDataFunc.h"
#include "model/uGuideFolder.h"
#include "ui/uCaptions.h"
#include "ui/uNamed.h"
#include "ui/uWindowCaptions.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

TfrmGuide::TfrmGuide(TWindowContext& context, QWidget* parent) : QWidget(parent, Qt::Window), context_(context)
{
    setObjectName(QStringLiteral("frmGuide"));
    btnBack = MakeNamed<QPushButton>(this, "btnBack");
    btnHome = MakeNamed<QPushButton>(this, "btnHome");
    txtGuide = MakeNamed<QTextBrowser>(this, "txtGuide");
    // Pages link to each other by relative names; a link out of the guide opens the browser.
    txtGuide->setOpenLinks(true);
    txtGuide->setOpenExternalLinks(true);
    btnBack->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnBack);
    buttons->addWidget(btnHome);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(txtGuide);

    connect(btnBack, &QPushButton::clicked, txtGuide, &QTextBrowser::backward);
    connect(btnHome, &QPushButton::clicked, this, [this] { ShowIndex(); });
    // Back is enabled only while the browser has an earlier page to return to.
    connect(txtGuide, &QTextBrowser::backwardAvailable, btnBack, &QPushButton::setEnabled);
    resize(1010, 660); // the widest picture (the trend window) without a scroll bar
    ApplyCaptions();
    ShowIndex();
}

void TfrmGuide::ApplyCaptions()
{
    ApplyCaptionTable({WindowCaptionRow(this), {btnBack, "Back", "后退"}, {btnHome, "Contents", "目录"}});
}

void TfrmGuide::ShowIndex()
{
    // Recorded before the folder is looked for, so a missing guide is not searched for again on
    // each show until the language changes.
    shownLanguage_ = IsChinese() ? 1 : 0;
    const QString folder = GuideFolder();
    if (folder.isEmpty()) {
        QStringList looked;
        for (const QString& f : GuideFolderCandidates()) looked << QDir::toNativeSeparators(f);
        // Clears the history, so Back cannot return from the note to a page shown before it.
        txtGuide->clearHistory();
        txtGuide->setPlainText(LangText("The guide is not installed. Looked in:\n%1",
                                        "没有找到使用指南。查找过的文件夹：\n%1")
                                   .arg(looked.join(QLatin1Char('\n'))));
        return;
    }
    // The index is loaded as Markdown, and its relative links resolve against its own folder.
    txtGuide->setSource(QUrl::fromLocalFile(GuideIndexPage(folder, shownLanguage_)),
                        QTextDocument::MarkdownResource);
}

QUrl TfrmGuide::ShownPage() const { return txtGuide->source(); }

void TfrmGuide::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ApplyCaptions();
    // Only a language change replaces the page, so reopening the window keeps the page that was
    // being read.
    if (shownLanguage_ != (IsChinese() ? 1 : 0)) ShowIndex();
}

void TfrmGuide::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The language may have changed in the main window while this one stayed open.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        ApplyCaptions();
        if (shownLanguage_ != (IsChinese() ? 1 : 0)) ShowIndex();
    }
}
