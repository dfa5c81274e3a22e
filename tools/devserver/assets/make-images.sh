#!/usr/bin/env bash
# Regenerates the sample pictures the devserver serves (login banner, team logos,
# server pictures, avatars). Needs ImageMagick and DejaVu fonts (scripts/setup).
# The PNGs are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")/static"
font=DejaVu-Sans-Bold

convert -size 960x540 gradient:'#0f3460-#1a1a2e' \
  -fill '#e94560' -draw 'rectangle 0,470 960,478' \
  -font "$font" -fill white -pointsize 72 -gravity center -annotate +0-30 'Sierrazul:RP' \
  -pointsize 26 -fill '#c8d6ff' -annotate +0+45 'Rol en español · ER:LC' \
  -strip -define png:compression-level=9 PNG24:banner.png

team() {  # code colour label
  convert -size 256x256 xc:"$2" -fill 'rgba(255,255,255,0.18)' -draw 'circle 128,128 128,24' \
    -font "$font" -fill white -pointsize "$4" -gravity center -annotate +0+0 "$3" \
    -strip -define png:compression-level=9 PNG8:"teams/$1.png"
}
team cnp '#1e3a8a' CNP 84
team gc '#166534' GC 96
team pl '#1d4ed8' PL 96
team bomberos '#b91c1c' BOMBEROS 38
team 061 '#ca8a04' 061 96
team pc '#ea580c' PC 96
team dt '#0f766e' DT 96
team civil '#4b5563' CIVIL 64

server() {  # name colour label
  convert -size 128x128 gradient:"$2-#111827" -font "$font" -fill white -pointsize 30 \
    -gravity center -annotate +0+0 "$3" -strip -define png:compression-level=9 PNG24:"servers/$1.png"
}
server principal '#2563eb' 'SRP 1'
server secundario '#7c3aed' 'SRP 2'
server eventos '#db2777' 'EVT'

i=1
for colour in '#f59e0b' '#10b981' '#3b82f6' '#ef4444' '#8b5cf6' '#14b8a6'; do
  convert -size 150x150 xc:"$colour" -fill 'rgba(0,0,0,0.25)' -draw 'circle 75,62 75,30' \
    -draw 'ellipse 75,150 52,48 180,360' -strip -define png:compression-level=9 PNG8:"avatars/avatar-$i.png"
  i=$((i + 1))
done
