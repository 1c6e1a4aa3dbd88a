/*
 * Provides a hidden, dimmed overlay with a password field and a cancel button for unlocking a PDF
 * document it owns. setDocument opens the file, and showOver reparents the overlay to cover a
 * widget and focuses the field. Pressing Return runs checkPassoword: the right password hides the
 * overlay and emits unlocked with the document's path, and any other result shows an alert. The
 * field is cleared after each try and on cancel.
 */
#include "library/PasswordOverlay.h"

#include "platform/ui/look/Color.h"
#include "shared/Utility.h"
#include "platform/foundation/Localization.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using foundation::localized;

PasswordOverlay::PasswordOverlay(QWidget *parent)
    : QWidget(parent)
    , m_document(std::make_unique<pdf::PdfDocument>())
{
    setObjectName(QStringLiteral("encryptView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#encryptView { background-color: rgba(0,0,0,200); }"
                                 "QLabel { color: #bdc0c2; font-size: 15px; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->addStretch(1);
    auto *title = new QLabel(localized("PasswordTitle"), this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("passwordTxtField"));
    m_field->setEchoMode(QLineEdit::Password);
    // Input methods are turned off for the password field.
    m_field->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_field->setFixedHeight(36);
    layout->addWidget(m_field);
    m_close = new QPushButton(localized("cancelbtn"), this);
    m_close->setObjectName(QStringLiteral("popView"));
    m_close->setStyleSheet(
        ui::Colors::withNamedColors(QStringLiteral("color: @accent; background: transparent; font-size: 15px;")));
    layout->addWidget(m_close, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    connect(m_close, &QPushButton::clicked, this, &PasswordOverlay::popView);
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        checkPassoword();
        m_field->clearFocus();
    });
    hide();
}

PasswordOverlay::~PasswordOverlay() = default;

void PasswordOverlay::setDocument(const QString &path)
{
    // An empty path replaces the document with a fresh one instead of opening anything.
    if (path.isEmpty())
        m_document = std::make_unique<pdf::PdfDocument>();
    else
        m_document->open(path);
}

void PasswordOverlay::showOver(QWidget *parent)
{
    // The overlay takes the parent's current rect and is raised above the parent's other children.
    setParent(parent);
    setGeometry(parent->rect());
    show();
    raise();
    m_field->setFocus();
}

void PasswordOverlay::popView()
{
    m_field->clear();
    hide();
}

pdf::PdfDocument::Unlock PasswordOverlay::checkPassoword()
{
    const pdf::PdfDocument::Unlock result = m_document->unlockWithPassword(m_field->text());
    // The typed text is cleared before any alert, whatever the result.
    m_field->clear();
    switch (result) {
    case pdf::PdfDocument::Unlock::Empty:
        Utility::showAlrtWithTitle(localized("EnterPW"), QString());
        break;
    case pdf::PdfDocument::Unlock::Wrong:
        Utility::showAlrtWithTitle(localized("WrongPW"), QString());
        break;
    case pdf::PdfDocument::Unlock::NoDocument:
        Utility::showAlrtWithTitle(localized("NoDocumentPW"), QString());
        break;
    case pdf::PdfDocument::Unlock::Right:
        // The overlay is hidden before unlocked is emitted, so receivers see it already gone.
        popView();
        emit unlocked(m_document->path());
        break;
    }
    return result;
}
