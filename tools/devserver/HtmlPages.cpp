/*
 * Builds the devserver's Spanish browser pages as HTML strings. Every page goes through frame,
 * which wraps a title and a body in one shared document with inline styles and the
 * "/static/banner.png" background. frame escapes the title but inserts the body as given, so each
 * page escapes its own outside values before it builds the body. login is the only page built from
 * a list: each LoginChoice becomes a link to "/login/select" that carries the account id and the
 * callback address.
 */
#include "HtmlPages.h"

#include <QUrl>

namespace kaleidra::devserver {

namespace {
// Relies on QString::toHtmlEscaped, which replaces <, >, & and the double quote with entities.
QString esc(const QString& text) { return text.toHtmlEscaped(); }
}  // namespace

// %1 is escaped here, while %2 is inserted raw, so callers must pass a body whose outside values
// are already escaped.
QString HtmlPages::frame(const QString& title, const QString& body) {
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<title>%1</title><style>"
               "body{margin:0;font-family:'Segoe UI',DejaVu Sans,sans-serif;color:#f1f5f9;min-height:100vh;"
               "background:#0b1020 url('/static/banner.png') center/cover no-repeat;}"
               ".veil{min-height:100vh;background:rgba(0,0,0,.6);display:flex;align-items:center;justify-content:center;}"
               ".card{background:rgba(17,24,39,.92);border:1px solid #334155;border-radius:16px;padding:28px 32px;"
               "max-width:560px;width:92%;box-shadow:0 20px 60px rgba(0,0,0,.5);}"
               "h1{margin:0 0 6px;font-size:24px}p{color:#cbd5e1;line-height:1.5}"
               "a.account{display:flex;align-items:center;gap:14px;padding:12px;margin:8px 0;border-radius:12px;"
               "background:#1e293b;color:#f8fafc;text-decoration:none;border:1px solid #334155}"
               "a.account:hover,a.account:focus{border-color:#60a5fa;background:#22324d}"
               "a.account img{width:44px;height:44px;border-radius:50%}"
               ".name{font-weight:700}.note{font-size:12px;color:#fbbf24;margin-left:6px}"
               ".small{font-size:12px;color:#94a3b8}</style></head>"
               "<body><div class=\"veil\"><main class=\"card\">%2</main></div></body></html>")
        .arg(esc(title), body);
}

QString HtmlPages::login(const std::vector<LoginChoice>& choices, const QString& callbackUrl) {
    QString list;
    for (const LoginChoice& choice : choices) {
        // Both query values are percent-encoded so that an id or callback containing & or = cannot
        // split the query. The finished href is then HTML-escaped where it is inserted, so the &
        // between the items becomes &amp;, which the browser reads back as &.
        const QString href = QStringLiteral("/login/select?account=") +
                             QString::fromLatin1(QUrl::toPercentEncoding(choice.accountId)) +
                             QStringLiteral("&callbackURL=") + QString::fromLatin1(QUrl::toPercentEncoding(callbackUrl));
        QString notes;
        // Each note gets its own span, and its text is escaped.
        for (const QString& note : choice.notes) notes += QStringLiteral("<span class=\"note\">%1</span>").arg(esc(note));
        // %2 appears twice (in aria-label and in the visible name) and %3 twice (in the avatar
        // path and the shown id). The multi-argument arg replaces every occurrence of each
        // placeholder. The Roblox id is a number and needs no escaping, and notes already holds
        // escaped HTML.
        list += QStringLiteral("<a class=\"account\" href=\"%1\" aria-label=\"Entrar como %2\">"
                               "<img src=\"/static/avatars/%3.png\" alt=\"\"><span><span class=\"name\">%2</span>%4"
                               "<br><span class=\"small\">Roblox ID %3</span></span></a>")
                    .arg(esc(href), esc(choice.username), QString::number(choice.robloxId), notes);
    }
    return frame(QStringLiteral("Iniciar sesión · Sierrazul:RP"),
                 QStringLiteral("<h1>Iniciar sesión con Roblox</h1>"
                                "<p>Servidor de desarrollo de Kaleidra. Elige la cuenta de Roblox con la que quieres "
                                "entrar; volverás a la aplicación automáticamente.</p>%1"
                                "<p class=\"small\">Volverás a: %2</p>")
                     .arg(list, esc(callbackUrl)));
}

// The reason is escaped, so it is shown as text even if it contains markup.
QString HtmlPages::loginRefused(const QString& reason) {
    return frame(QStringLiteral("No se puede iniciar sesión"),
                 QStringLiteral("<h1>No se puede iniciar sesión</h1><p>%1</p>").arg(esc(reason)));
}

// The account name is escaped before it is greeted.
QString HtmlPages::redirecting(const QString& accountName) {
    return frame(QStringLiteral("Volviendo a la aplicación"),
                 QStringLiteral("<h1>¡Hola, %1!</h1><p>Volviendo a la aplicación...</p>").arg(esc(accountName)));
}

// Fixed text with no outside values. The same holds for the privacy and dashboard pages below.
QString HtmlPages::terms() {
    return frame(QStringLiteral("Términos de Servicio · Sierrazul:RP"),
                 QStringLiteral(
                     "<h1>Términos de Servicio</h1>"
                     "<p>Kaleidra es la aplicación de acompañamiento de la comunidad Sierrazul:RP. Al usarla aceptas "
                     "las normas de rol de la comunidad y las de Roblox.</p>"
                     "<p>Está prohibido el acoso, el uso de exploits y suplantar a otros jugadores. Los administradores "
                     "pueden expulsar o banear a quien incumpla las normas.</p>"
                     "<p class=\"small\">Página de ejemplo del servidor de desarrollo.</p>"));
}

QString HtmlPages::privacy() {
    return frame(QStringLiteral("Política de Privacidad · Sierrazul:RP"),
                 QStringLiteral(
                     "<h1>Política de Privacidad</h1>"
                     "<p>Guardamos tu nombre e ID de Roblox para identificarte en el chat, y los mensajes de escena "
                     "el tiempo necesario para mostrar el historial reciente.</p>"
                     "<p>Los reportes se revisan por el equipo de moderación y no se comparten con terceros.</p>"
                     "<p class=\"small\">Página de ejemplo del servidor de desarrollo.</p>"));
}

QString HtmlPages::dashboard() {
    return frame(QStringLiteral("Panel de apelaciones · Sierrazul:RP"),
                 QStringLiteral(
                     "<h1>Panel de apelaciones</h1>"
                     "<p>Si crees que tu baneo es un error, abre una apelación explicando lo ocurrido. El equipo de "
                     "moderación te responderá en un plazo de 72 horas.</p>"
                     "<p class=\"small\">Página de ejemplo del servidor de desarrollo.</p>"));
}

// Only the page body is made here; the caller chooses the status code.
QString HtmlPages::notFound() {
    return frame(QStringLiteral("Página no encontrada"),
                 QStringLiteral("<h1>Página no encontrada</h1><p>La dirección no existe en este servidor.</p>"));
}

}  // namespace kaleidra::devserver
