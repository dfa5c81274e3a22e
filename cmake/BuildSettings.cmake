# Addresses and keys fixed at build time. The development defaults point at
# kaleidra-devserver on 127.0.0.1:8787; release builds override them.
set(KALEIDRA_BACKEND_URL "http://127.0.0.1:8787" CACHE STRING "Backend base URL (HTTP API and /ws)")
set(KALEIDRA_IMAGES_URL "http://127.0.0.1:8787/static" CACHE STRING "Base URL of pictures (banner, team logos, servers)")
set(KALEIDRA_THUMBNAILS_URL "http://127.0.0.1:8787/thumbnails" CACHE STRING "Avatar thumbnails service base URL")
set(KALEIDRA_DISCORD_URL "https://discord.gg/sierrazulrp" CACHE STRING "Community Discord invite")
set(KALEIDRA_BLOCK_CHECK_URL "https://hayahora.futbol/" CACHE STRING "Block-monitoring site checker")
set(KALEIDRA_BLOCK_PROBE_URL "http://127.0.0.1:8787/health" CACHE STRING "Reachability probe used to tell a block from no internet")
set(KALEIDRA_SENTRY_DSN "" CACHE STRING "Error-reporting DSN; empty turns reporting off")
set(KALEIDRA_APP_VERSION "0.3.0+30" CACHE STRING "Version text: version before '+', build number after")

# Entry screens: pictures, support address and outside pages.
set(KALEIDRA_LOGIN_BANNER_URL "${KALEIDRA_IMAGES_URL}/banner.png" CACHE STRING "Login banner picture")
set(KALEIDRA_TEAM_LOGO_URL "${KALEIDRA_IMAGES_URL}/teams/%1.png" CACHE STRING "Team logo picture; %1 is the team label in lower case")
set(KALEIDRA_SUPPORT_EMAIL "soporte@sierrazulrp.es" CACHE STRING "Support e-mail shown in the help and legal dialogs")
set(KALEIDRA_DISCORD_INVITE_BASE "https://discord.gg/" CACHE STRING "Discord invite service; an invite code is appended")
set(KALEIDRA_VPN_URLS "https://protonvpn.com/|https://one.one.one.one/|https://apps.microsoft.com/search?query=Hotspot%20Shield|https://mullvad.net/|https://nordvpn.com/"
    CACHE STRING "VPN pages of the network-block screen, '|'-separated: ProtonVPN, Cloudflare WARP, Hotspot Shield (store page), Mullvad VPN, NordVPN")

# Updates: the Ed25519 public key (Base64) that Linux packages must be signed with, and
# the desktop command a verified package is handed to. The default key is the
# devserver's development key pair (tools/devserver/assets/default-config.json):
# release builds must set their own.
set(KALEIDRA_UPDATE_PUBLIC_KEY "djBpONU7rH1w6uBRt8PVT0L+feepX7R4n3fuqeP79tg=" CACHE STRING "Ed25519 public key (Base64) of Linux update packages")
set(KALEIDRA_PACKAGE_INSTALLER "xdg-open" CACHE STRING "Command that opens a verified package in the desktop's package installer")

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildConfig.h.in
               ${CMAKE_BINARY_DIR}/generated/kaleidra/BuildConfig.h @ONLY)
