/*
 * Keeps a stack of screens where the highest index is the one shown. Removed screens are hidden
 * and deleted later through discard(). It also builds the login and chat pages from factories set
 * from outside.
 */
#include "Navigator.h"

#include "ui/style/InfoBox.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kaleidra {

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) { setObjectName(QStringLiteral("navigator")); }

// Returns null when the stack is empty.
QWidget* Navigator::top() const { return count() > 0 ? widget(count() - 1) : nullptr; }

void Navigator::push(QWidget* screen) {
    addWidget(screen);
    setCurrentWidget(screen);
}

void Navigator::pop() {
    // With one or no screens nothing happens, so the stack never becomes empty through pop().
    if (count() <= 1) return;
    QWidget* old = top();
    // The previous screen is shown before the old top is removed, so the stack never shows a
    // discarded screen.
    setCurrentIndex(count() - 2);
    discard(old);
}

void Navigator::replaceTop(QWidget* screen) {
    QWidget* old = top();
    // The new screen is pushed before the old one is removed, so the stack is never empty
    // mid-swap. old is null when the stack was empty.
    push(screen);
    if (old) discard(old);
}

void Navigator::replaceAll(QWidget* screen) {
    QList<QWidget*> old;
    // Collects the current screens before the push, so the new screen is not among those
    // discarded.
    for (int i = 0; i < count(); ++i) old.append(widget(i));
    push(screen);
    for (QWidget* w : old) discard(w);
}

void Navigator::discard(QWidget* screen) {
    removeWidget(screen);
    screen->hide();
    // deleteLater, not delete, so a screen may call replaceTop or replaceAll from its own handler
    // without freeing itself while it is still running.
    screen->deleteLater();
}

QWidget* Navigator::makeLoginPage(LoginSuccess onLoginSuccess) const {
    // Returns null when no login factory is set.
    return loginFactory_ ? loginFactory_(std::move(onLoginSuccess)) : nullptr;
}

QWidget* Navigator::makeChatPage(const ChatPageArgs& args) const {
    if (chatFactory_) return chatFactory_(args);
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("signedInPage"));
    auto* column = new QVBoxLayout(page);
    column->setAlignment(Qt::AlignCenter);
    column->addWidget(makeThemedLabel(QStringLiteral("Sesión iniciada como ") + args.userName, 18, QFont::Bold,
                                      QPalette::WindowText, page, Qt::AlignCenter));
    column->addWidget(makeThemedLabel(QStringLiteral("Equipo: ") + args.team, 13, QFont::Medium,
                                      QPalette::PlaceholderText, page, Qt::AlignCenter));
    return page;
}

void Navigator::showLoginPage() {
    // Without a login factory nothing changes, and the current screens stay.
    if (QWidget* login = makeLoginPage(signInHandler_)) replaceAll(login);
}

}  // namespace kaleidra
