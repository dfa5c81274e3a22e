/*
 * Holds the two fixed HTML pages that the sign-in callback server sends back to the browser. Each
 * is returned as a byte array built from a raw string literal. The non-ASCII text inside the
 * literals ends up as the source file's bytes, so that file must stay UTF-8 to match the declared
 * charset.
 */
#include "CallbackPages.h"

namespace kaleidra::callback_pages {

// The success page: a centred card with a check mark, telling the user to go back to the
// application. Its script asks the browser to close the tab 2000 ms after load, and the hint text
// announces this.
QByteArray success() {
    return QByteArrayLiteral(R"HTML(<!DOCTYPE html>
<html lang="es">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Login Successful</title>
<style>
  html, body { height: 100%; margin: 0; }
  body {
    display: flex; align-items: center; justify-content: center;
    font-family: -apple-system, "Segoe UI", Roboto, Helvetica, Arial, sans-serif;
    color: #ffffff;
    background: linear-gradient(135deg, #1a1a2e 0%, #16213e 50%, #0f3460 100%);
  }
  .card {
    text-align: center; padding: 48px 56px; border-radius: 20px;
    background: rgba(255, 255, 255, 0.08);
    border: 1px solid rgba(255, 255, 255, 0.15);
    box-shadow: 0 20px 60px rgba(0, 0, 0, 0.35);
    backdrop-filter: blur(12px);
    animation: fadeIn 0.6s ease-out both;
  }
  .check {
    width: 88px; height: 88px; margin: 0 auto 24px; border-radius: 50%;
    background: #4caf50; color: #ffffff;
    display: flex; align-items: center; justify-content: center;
    font-size: 52px; line-height: 1;
    animation: pop 0.5s 0.3s cubic-bezier(0.34, 1.56, 0.64, 1) both;
  }
  h1 { margin: 0 0 12px; font-size: 26px; }
  p { margin: 0; font-size: 17px; opacity: 0.9; }
  .hint { margin-top: 18px; font-size: 13px; opacity: 0.6; }
  @keyframes fadeIn { from { opacity: 0; transform: translateY(16px); } to { opacity: 1; transform: none; } }
  @keyframes pop { from { transform: scale(0); } to { transform: scale(1); } }
</style>
</head>
<body>
  <div class="card">
    <div class="check">&#10003;</div>
    <h1>¡Inicio de sesión exitoso!</h1>
    <p>Ya puedes volver a la aplicación Overlay.</p>
    <p class="hint">Esta pestaña se cerrará automáticamente...</p>
  </div>
  <script>setTimeout(function () { window.close(); }, 2000);</script>
</body>
</html>
)HTML");
}

// The page for a callback that carried no token. Its link points at the root path, so clicking it
// sends a new request for "/" to the same callback server.
QByteArray error() {
    return QByteArrayLiteral(R"HTML(<!DOCTYPE html>
<html lang="es">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Login Error</title>
<style>
  html, body { height: 100%; margin: 0; }
  body {
    display: flex; align-items: center; justify-content: center;
    font-family: -apple-system, "Segoe UI", Roboto, Helvetica, Arial, sans-serif;
    background: #1a1a2e; color: #ffffff; text-align: center;
  }
  h1 { color: #ff5252; margin: 0 0 12px; }
  a { color: #64b5f6; }
</style>
</head>
<body>
  <div>
    <h1>❌ Error</h1>
    <p>No token provided</p>
    <p><a href="/">Try again</a></p>
  </div>
</body>
</html>
)HTML");
}

}  // namespace kaleidra::callback_pages
