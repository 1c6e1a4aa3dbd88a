#pragma once

#include "platform/pdf/PdfDocument.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;

// The full-screen password overlay of a protected PDF document: a field that hides what is
// typed and a close button. Each try clears the field; the text is never kept or logged.
class PasswordOverlay : public QWidget {
    Q_OBJECT
public:
    explicit PasswordOverlay(QWidget *parent = nullptr);
    ~PasswordOverlay() override;

    // The document the password opens (none: "no document").
    void setDocument(const QString &path);
    pdf::PdfDocument *document() const { return m_document.get(); }

    QLineEdit *passwordTxtField() const { return m_field; }
    QPushButton *closeButton() const { return m_close; }

    // Covers the parent and takes the keyboard focus.
    void showOver(QWidget *parent);
    // Removes the overlay.
    void popView();
    // Tries the field's text; answers what happened, with the alert shown for all but Right.
    pdf::PdfDocument::Unlock checkPassoword();

signals:
    void unlocked(const QString &path);

private:
    std::unique_ptr<pdf::PdfDocument> m_document;
    QLineEdit *m_field;
    QPushButton *m_close;
};
