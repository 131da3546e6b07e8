// The service guide: every link and picture of every page resolves, both languages hold the
// same pages, and the guide window (Help > Guide, F1) shows the index of the current language,
// follows a click on a link to another page and loads that page's pictures.
#include "diag/uFrmGuide.h"

#include "model/UShareData.h"
#include "model/uGuideFolder.h"
#include "support/LayoutCheck.h"
#include "test_main_fixture.h"
#include "ui/uWidgets.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

const QString GuideSources = QStringLiteral(ZYR_SOURCE_DIR "/docs/guide");
const char* const Languages[] = {"en", "zh_CN"};

struct TPageTargets {
    QStringList links;    // the links' targets, as written
    QStringList pictures; // the pictures' names, as written
};

// The links and pictures of a page as Qt's Markdown reader sees them, which is what the guide
// window follows and loads.
TPageTargets PageTargets(const QString& markdown)
{
    QTextDocument doc;
    doc.setMarkdown(markdown);
    TPageTargets found;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isImageFormat())
                found.pictures << f.toImageFormat().name();
            else if (f.isAnchor() && !f.anchorHref().isEmpty() && !found.links.contains(f.anchorHref()))
                found.links << f.anchorHref();
        }
    return found;
}

QString ReadText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

// Every link or picture of the pages under folder that names no file there: "page: target".
// A link out of the guide (http, https, mailto) is not checked; a link to a place in a page
// (#part) checks the page.
QStringList BrokenTargets(const QString& folder)
{
    QStringList broken;
    QDirIterator pages(folder, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (pages.hasNext()) {
        const QString page = pages.next();
        const QDir here = QFileInfo(page).dir();
        const TPageTargets t = PageTargets(ReadText(page));
        const QString name = QDir(folder).relativeFilePath(page);
        for (const QString& link : t.links) {
            const QUrl url(link);
            if (!url.scheme().isEmpty() && url.scheme() != QLatin1String("file")) continue;
            const QString file = url.path();
            if (file.isEmpty()) continue; // a place in the same page
            if (!QFileInfo(here.filePath(file)).isFile()) broken << name + QStringLiteral(": ") + link;
        }
        for (const QString& picture : t.pictures)
            if (QImage(here.filePath(picture)).isNull()) broken << name + QStringLiteral(": ") + picture;
    }
    broken.sort();
    return broken;
}

QStringList PagesOf(const QString& language)
{
    return QDir(GuideSources + QLatin1Char('/') + language).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
}

TEST(GuidePages, EveryLinkAndPictureResolves)
{
    ASSERT_TRUE(QFileInfo::exists(GuideSources + QStringLiteral("/en/index.md")));
    EXPECT_EQ(BrokenTargets(GuideSources), QStringList());
}

TEST(GuidePages, BothLanguagesHoldTheSamePagesEachReachedFromItsIndex)
{
    const QStringList en = PagesOf(QStringLiteral("en"));
    EXPECT_GE(en.size(), 9) << en.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(PagesOf(QStringLiteral("zh_CN")), en);
    for (const char* language : Languages) {
        const QString folder = GuideSources + QLatin1Char('/') + QLatin1String(language);
        const QStringList fromIndex = PageTargets(ReadText(folder + QStringLiteral("/index.md"))).links;
        for (const QString& page : en) {
            if (page == QLatin1String("index.md")) continue;
            EXPECT_TRUE(fromIndex.contains(page)) << language << " index has no link to " << page.toStdString();
            // Every page leads back to the index.
            EXPECT_TRUE(PageTargets(ReadText(folder + QLatin1Char('/') + page)).links.contains(QStringLiteral("index.md")))
                << language << "/" << page.toStdString();
        }
    }
}

// A page shows the pictures of its own language, and every picture in the folder is shown by
// some page (no picture is kept that nobody sees).
TEST(GuidePages, PicturesAreOfThePagesLanguageAndAllUsed)
{
    QStringList used;
    for (const char* language : Languages) {
        const QString folder = GuideSources + QLatin1Char('/') + QLatin1String(language);
        const QString own = QStringLiteral("../images/%1/").arg(QLatin1String(language));
        for (const QString& page : PagesOf(QLatin1String(language)))
            for (const QString& picture : PageTargets(ReadText(folder + QLatin1Char('/') + page)).pictures) {
                EXPECT_TRUE(picture.startsWith(own)) << language << "/" << page.toStdString() << ": "
                                                     << picture.toStdString();
                used << QDir::cleanPath(folder + QLatin1Char('/') + picture);
            }
    }
    QDirIterator files(GuideSources + QStringLiteral("/images"), {QStringLiteral("*.png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = QDir::cleanPath(files.next());
        EXPECT_TRUE(used.contains(file)) << file.toStdString() << " is shown by no page";
    }
}

// The checker itself: a fixture guide with each kind of fault, and the targets it must let pass.
TEST(GuidePages, TheCheckerFindsEachKindOfBrokenTarget)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("en")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("images/en")));
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(root.filePath(QStringLiteral("images/en/there.png"))));
    QFile notAPicture(root.filePath(QStringLiteral("images/en/text.png")));
    ASSERT_TRUE(notAPicture.open(QIODevice::WriteOnly));
    notAPicture.write("not a picture");
    notAPicture.close();
    QFile page(root.filePath(QStringLiteral("en/index.md")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("# Index\n\n"
               "[good](index.md) [place](index.md#index) [here](#index) [out](https://example.invalid/x.md)\n\n"
               "[gone](missing.md) [gone place](missing.md#part) [folder](../images)\n\n"
               "![good](../images/en/there.png)\n\n"
               "![gone](../images/en/missing.png)\n\n"
               "![text](../images/en/text.png)\n");
    page.close();
    EXPECT_EQ(BrokenTargets(dir.path()),
              QStringList({"en/index.md: ../images", "en/index.md: ../images/en/missing.png",
                           "en/index.md: ../images/en/text.png", "en/index.md: missing.md",
                           "en/index.md: missing.md#part"}));
}

// ---- The window ----

class GuideWindowTest : public MainWindowTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        TFrmMain& w = window();
        w.show();
        // The language as the main window's choice sets it.
        w.rgLanguage->item(GetParam())->click();
        ASSERT_EQ(LocalPara.Language, GetParam());
    }
    QString language() const { return QLatin1String(Languages[GetParam()]); }
    TfrmGuide* guide() { return window().findChild<TfrmGuide*>(QStringLiteral("frmGuide")); }
    // Clicks the first link to page in the shown page, where the reader would click it.
    void clickLink(QTextBrowser* browser, const QString& page)
    {
        QTextDocument* doc = browser->document();
        int at = -1;
        for (QTextBlock b = doc->begin(); b.isValid() && at < 0; b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().anchorHref() == page) {
                    at = it.fragment().position() + it.fragment().length() / 2;
                    break;
                }
        ASSERT_GE(at, 0) << "no link to " << page.toStdString();
        QTextCursor cursor(doc);
        cursor.setPosition(at);
        browser->setTextCursor(cursor);
        browser->ensureCursorVisible();
        const QPoint point = browser->cursorRect(cursor).center();
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    }
};

TEST_P(GuideWindowTest, TheMenuOpensTheIndexOfTheLanguageAndALinkLeadsToAPageWithItsPictures)
{
    TFrmMain& w = window();
    auto* item = w.findChild<QAction*>(QStringLiteral("mni4004"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), GetParam() == 1 ? QString::fromUtf8("使用指南") : QStringLiteral("Guide"));
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(guide(), nullptr);
    item->trigger();
    TfrmGuide* g = guide();
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->isVisible());
    EXPECT_EQ(g->windowTitle(), GetParam() == 1 ? QString::fromUtf8("使用指南") : QStringLiteral("Guide"));
    EXPECT_EQ(g->btnHome->text(), GetParam() == 1 ? QString::fromUtf8("目录") : QStringLiteral("Contents"));
    QTextBrowser* browser = g->findChild<QTextBrowser*>(QStringLiteral("txtGuide"));
    ASSERT_EQ(browser, g->txtGuide);
    const QString folder = QDir(GuideSources).canonicalPath() + QLatin1Char('/') + language();
    EXPECT_EQ(QFileInfo(g->ShownPage().toLocalFile()).canonicalFilePath(), folder + QStringLiteral("/index.md"));
    const QString title = GetParam() == 1 ? QString::fromUtf8("现场服务指南") : QStringLiteral("service guide");
    EXPECT_TRUE(browser->toPlainText().contains(title)) << browser->toPlainText().left(200).toStdString();
    EXPECT_FALSE(g->btnBack->isEnabled());
    EXPECT_TRUE(CutOffWidgets(g).isEmpty()) << CutOffWidgets(g).join(QLatin1Char(' ')).toStdString();

    clickLink(browser, QStringLiteral("connect.md"));
    EXPECT_EQ(QFileInfo(g->ShownPage().toLocalFile()).canonicalFilePath(), folder + QStringLiteral("/connect.md"));
    EXPECT_TRUE(g->btnBack->isEnabled());
    // The page's pictures load through the browser, at the size of their files.
    int pictures = 0;
    QTextDocument* doc = browser->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat()) continue;
            const QString name = f.toImageFormat().name();
            const QVariant loaded = doc->resource(QTextDocument::ImageResource, QUrl(name));
            QImage image = loaded.value<QImage>();
            if (image.isNull()) image = loaded.value<QPixmap>().toImage();
            const QImage file(QDir(folder).filePath(name));
            ASSERT_FALSE(file.isNull()) << name.toStdString();
            EXPECT_EQ(image.size(), file.size()) << name.toStdString();
            EXPECT_TRUE(name.startsWith(QStringLiteral("../images/") + language())) << name.toStdString();
            ++pictures;
        }
    EXPECT_GE(pictures, 2);

    // Back, then Contents after another page.
    QTest::mouseClick(g->btnBack, Qt::LeftButton);
    EXPECT_EQ(QFileInfo(g->ShownPage().toLocalFile()).canonicalFilePath(), folder + QStringLiteral("/index.md"));
    clickLink(browser, QStringLiteral("troubleshooting.md"));
    EXPECT_EQ(QFileInfo(g->ShownPage().toLocalFile()).canonicalFilePath(),
              folder + QStringLiteral("/troubleshooting.md"));
    QTest::mouseClick(g->btnHome, Qt::LeftButton);
    EXPECT_EQ(QFileInfo(g->ShownPage().toLocalFile()).canonicalFilePath(), folder + QStringLiteral("/index.md"));
}

TEST_P(GuideWindowTest, F1OpensTheGuideAndTheOtherLanguageShowsItsOwnIndex)
{
    TFrmMain& w = window();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 2000));
    QTest::keyClick(&w, Qt::Key_F1);
    TfrmGuide* g = guide();
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->isVisible());
    const QString shown = g->ShownPage().toLocalFile();
    EXPECT_TRUE(shown.endsWith(QLatin1Char('/') + language() + QStringLiteral("/index.md"))) << shown.toStdString();

    // Closed, the language changed in the main window, opened again: the other language's index.
    g->close();
    const int other = 1 - GetParam();
    w.rgLanguage->item(other)->click();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 2000));
    QTest::keyClick(&w, Qt::Key_F1);
    ASSERT_EQ(guide(), g); // the same window, shown again
    ASSERT_TRUE(g->isVisible());
    const QString again = g->ShownPage().toLocalFile();
    EXPECT_TRUE(again.endsWith(QLatin1Char('/') + QLatin1String(Languages[other]) + QStringLiteral("/index.md")))
        << again.toStdString();
    EXPECT_EQ(g->windowTitle(), other == 1 ? QString::fromUtf8("使用指南") : QStringLiteral("Guide"));
}

INSTANTIATE_TEST_SUITE_P(Languages, GuideWindowTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(Languages[i.param]); });

} // namespace
