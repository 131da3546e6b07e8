// The service guide window (Help > Guide, F1): the guide's pages of the current language, one
// task a page, with their pictures and the links between them.
#pragma once

#include <QUrl>
#include <QWidget>

class QPushButton;
class QTextBrowser;

class TWindowContext;
class TfrmGuide : public QWidget {
    Q_OBJECT
public:
    explicit TfrmGuide(TWindowContext& context, QWidget* parent = nullptr);

    void ApplyCaptions();
    // The index page of the current language, or a note naming the folders looked in when the
    // guide is not there.
    void ShowIndex();
    // The page shown (a file URL); empty while the note is shown.
    QUrl ShownPage() const;

    QPushButton* btnBack = nullptr;
    QPushButton* btnHome = nullptr;
    QTextBrowser* txtGuide = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The language of the pages shown; a change of language shows the other language's index.
    int shownLanguage_ = -1;

private:
    // What the windows of this run share; handed on to what this window opens.
    TWindowContext& context_;
};
