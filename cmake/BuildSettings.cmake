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

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildConfig.h.in
               ${CMAKE_BINARY_DIR}/generated/kaleidra/BuildConfig.h @ONLY)
