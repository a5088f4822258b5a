#!/usr/bin/env bash
# Speed of the whole road: one 24-megapixel JPEG in, one sheet of passport
# photos out. The same job - cut the adult 35 x 45 template's rectangle out of
# the photo, add the white gap, tile it 3 x 3, save the sheet as JPEG quality
# 90 with 4:4:4 chroma - done by
#   - our road: build/src/portrika-batch, as the first photo of a process
#     and per photo of a series (20 copies in one call, --jobs 1 and 2);
#   - the floor: djpeg of the photo plus cjpeg -sample 1x1 -quality 90 of a
#     ready-made PPM of the sheet (decode and encode only, nothing between);
#   - libvips as one pipeline (bench/roadvips.c, built here when libvips-dev
#     and a C compiler are installed) and the vips command line (steps
#     chained through .v files);
#   - ImageMagick's convert.
# One interleaved run: every round runs each contender once (our series with
# one and with two jobs counting as contenders), the order turning from round
# to round; the table shows medians.
#
#   bench/road.sh [BUILD_DIR]          (default: build)
#
# Settings from the environment: ROUNDS (5), SERIES (photos per series, 20),
# WORK (scratch folder, ${TMPDIR:-/tmp}/portrika-road; emptied at the end),
# TEMPLATE (template name; its frame comes from data/Schablonen/Schablonen.txt),
# OVERLAY_WIDTH (the overlay's width in photo pixels, 2400). Contenders whose tools are missing are left out
# (bench/packages.txt lists the optional packages). Needs: bash, GNU time
# (/usr/bin/time, for the peak memory; without it none is shown), python3 for
# the floor's sheet (without it the floor encodes our own decoded sheet).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
ROUNDS=${ROUNDS:-5}
SERIES=${SERIES:-20}
WORK=${WORK:-${TMPDIR:-/tmp}/portrika-road}
TEMPLATE=${TEMPLATE:-Reisepass / Personalausweis 35 x 45 mm (Erwachsene)}
OVERLAY_WIDTH=${OVERLAY_WIDTH:-2400}

# The job: the template's rectangle on the bright oval ("the face") of the
# benchmark photo, 25 px gap, 3 x 3. The overlay is OVERLAY_WIDTH px wide and
# its height follows the template's frame as the program derives it from a
# stored width: round(width / frame width * frame height), halves to even.
# Both corners belong to the cut, so the cut is one pixel wider and higher
# than the overlay: 2401 x 3087 px for the adult 35 x 45 template.
frame=$(awk -v name="$TEMPLATE" '$1 == "name" { sub(/^name /, ""); hit = ($0 == name) }
  hit && $1 == "frame" { print $2, $3; exit }' "$here/../data/Schablonen/Schablonen.txt")
[ -n "$frame" ] || { echo "road.sh: no frame for the template \"$TEMPLATE\"" >&2; exit 2; }
read -r FRAMEW FRAMEH <<<"$frame"
OVERLAY_HEIGHT=$(awk -v w="$OVERLAY_WIDTH" -v fw="$FRAMEW" -v fh="$FRAMEH" 'BEGIN {
  v = w / fw * fh; f = int(v); d = v - f
  if (d > 0.5 || (d == 0.5 && f % 2 == 1)) f++
  print f }')
W=$((OVERLAY_WIDTH + 1)) H=$((OVERLAY_HEIGHT + 1))
# Centred on the oval at (0.5, 0.45) of the 6000 x 4000 photo.
X=$((3000 - W / 2)) Y=$((1800 - H / 2))
GAP=25 COLS=3 ROWS=3 QUALITY=90
BEFORE=$((GAP / 2)) AFTER=$((GAP - GAP / 2))
CELLW=$((W + GAP)) CELLH=$((H + GAP))
SHEETW=$((CELLW * COLS)) SHEETH=$((CELLH * ROWS))

die() { echo "road.sh: $*" >&2; exit 2; }
have() { command -v "$1" >/dev/null 2>&1; }

batch=$build/src/portrika-batch
makephoto=$build/bench/makebenchphoto
[ -x "$batch" ] && [ -x "$makephoto" ] ||
  die "build first: cmake --build $build --target portrika-batch makebenchphoto"
[ "$ROUNDS" -ge 1 ] && [ "$SERIES" -ge 2 ] || die "ROUNDS >= 1 and SERIES >= 2, please"
[ "$Y" -ge 0 ] && [ $((Y + H)) -le 4000 ] && [ "$X" -ge 0 ] && [ $((X + W)) -le 6000 ] ||
  die "the cut ${W} x ${H} does not fit the photo"
timer=
[ -x /usr/bin/time ] && timer=/usr/bin/time

rm -rf "$WORK"
mkdir -p "$WORK"/{res,out,series,many,xdg}
trap 'rm -rf "$WORK"' EXIT

# The photo the load and open benchmarks use (made once, then reused).
photo_src=$("$makephoto")
[ -s "$photo_src" ] || die "no benchmark photo"
cp "$photo_src" "$WORK/photo.jpg"
photo=$WORK/photo.jpg
for i in $(seq -w 1 "$SERIES"); do cp "$photo" "$WORK/series/photo$i.jpg"; done
series=("$WORK"/series/*.jpg)

# The batch gets a data folder and registry of its own: nothing of the
# user's is read or changed.
road_env=(env XDG_DATA_HOME="$WORK/xdg/data" XDG_CONFIG_HOME="$WORK/xdg/config"
  PORTRIKA_REGISTRY_USER="$WORK/xdg/user.ini" PORTRIKA_REGISTRY_MACHINE="$WORK/xdg/machine.ini"
  QT_QPA_PLATFORM=offscreen)
road=("${road_env[@]}" "$batch" --template "$TEMPLATE" --count "$COLS x $ROWS" --gap "$GAP"
  --rect "$X,$Y,$((W - 1)),$((H - 1))" --output "$WORK/out")

# Runs one command once: wall time in ns, peak memory in KiB and processor
# time (user + system, all threads and children) in ms. A failing command
# stops the run with its messages.
last_ns=0 last_kb=0 last_ms=0
timed() {
  local t0 t1
  t0=$(date +%s%N)
  if [ -n "$timer" ]; then
    "$timer" -f '%M %U %S' -o "$WORK/rss" "$@" >/dev/null 2>"$WORK/err" || {
      cat "$WORK/err" >&2
      die "failed: $*"
    }
  else
    "$@" >/dev/null 2>"$WORK/err" || {
      cat "$WORK/err" >&2
      die "failed: $*"
    }
  fi
  t1=$(date +%s%N)
  last_ns=$((t1 - t0))
  last_kb=0 last_ms=0
  if [ -n "$timer" ]; then
    read -r last_kb last_ms < <(tail -n 1 "$WORK/rss" | awk '{printf "%d %d\n", $1, ($2 + $3) * 1000}')
  fi
  return 0
}
# Adds one result (ns, KiB, ms) to $WORK/res/NAME.
record() { echo "$2 $3 $4" >>"$WORK/res/$1"; }

# ------------------------------------------------------------ contenders
contenders=()

# The first photo of a process, then the series with one job: per photo
# (total - first) / (SERIES - 1), both from this round.
run_ours() {
  rm -f "$WORK"/out/*
  timed "${road[@]}" --jobs 1 "$photo"
  record ours1 "$last_ns" "$last_kb" "$last_ms"
  local first_ns=$last_ns first_ms=$last_ms
  mv "$WORK"/out/*.jpg "$WORK/ours.jpg"
  timed "${road[@]}" --jobs 1 "${series[@]}"
  record jobs1 "$last_ns" "$last_kb" "$last_ms"
  record oursEach $(((last_ns - first_ns) / (SERIES - 1))) "$last_kb" \
    $(((last_ms - first_ms) / (SERIES - 1)))
  rm -f "$WORK"/out/*
}
contenders+=(ours)

# The same series with two photos at a time.
run_ours2() {
  rm -f "$WORK"/out/*
  timed "${road[@]}" --jobs 2 "${series[@]}"
  record jobs2 "$last_ns" "$last_kb" "$last_ms"
  record ours2Each $((last_ns / SERIES)) "$last_kb" $((last_ms / SERIES))
  rm -f "$WORK"/out/*
}
contenders+=(ours2)

floor_sheet=
if have djpeg && have cjpeg; then
  # The sheet exactly as the road makes it (cut, gap split 12 + 13, grid),
  # from djpeg's decode of the photo.
  djpeg -outfile "$WORK/photo.ppm" "$photo"
  if have python3; then
    python3 - "$WORK/photo.ppm" "$WORK/sheet.ppm" $X $Y $W $H $BEFORE $AFTER $COLS $ROWS <<'EOF'
import sys
src, dst = sys.argv[1], sys.argv[2]
x, y, w, h, before, after, cols, rows = map(int, sys.argv[3:])
data = open(src, "rb").read()
fields, pos = [], 0
while len(fields) < 4:  # P6 width height maxval, no comments from djpeg
    while data[pos:pos + 1].isspace():
        pos += 1
    end = pos
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[pos:end])
    pos = end
pos += 1
pw = int(fields[1])
white = b"\xff" * 3
gaprow = white * ((w + before + after) * cols)
with open(dst, "wb") as out:
    out.write(b"P6\n%d %d\n255\n" % ((w + before + after) * cols, (h + before + after) * rows))
    cell = []
    for cy in range(h):
        start = pos + ((y + cy) * pw + x) * 3
        cell.append((white * before + data[start:start + w * 3] + white * after) * cols)
    for _ in range(rows):
        out.write(gaprow * before)
        out.writelines(cell)
        out.write(gaprow * after)
EOF
    floor_sheet="a PPM of the sheet made from djpeg's decode of the photo"
  fi
  run_floor() {
    timed djpeg -outfile /dev/null "$photo"
    local ns=$last_ns kb=$last_kb ms=$last_ms
    timed cjpeg -sample 1x1 -quality "$QUALITY" -outfile "$WORK/floor.jpg" "$WORK/sheet.ppm"
    record floor_djpeg "$ns" "$kb" "$ms"
    record floor_cjpeg "$last_ns" "$last_kb" "$last_ms"
    record floor $((ns + last_ns)) $((kb > last_kb ? kb : last_kb)) $((ms + last_ms))
  }
  contenders+=(floor)
fi

roadvips=
if have pkg-config && pkg-config --exists vips && have cc; then
  # shellcheck disable=SC2046 # the flags are words
  cc -O2 -o "$WORK/roadvips" "$here/roadvips.c" $(pkg-config --cflags --libs vips) &&
    roadvips=$WORK/roadvips
fi
if [ -n "$roadvips" ]; then
  run_vips() {
    timed "$roadvips" "$photo" "$WORK/vips.jpg" $X $Y $W $H $GAP $COLS $ROWS $QUALITY
    record vips "$last_ns" "$last_kb" "$last_ms"
  }
  contenders+=(vips)
fi

if have vips; then
  run_vipscli() {
    timed sh -c "set -e
      vips extract_area '$photo' '$WORK/t1.v' $X $Y $W $H
      vips embed '$WORK/t1.v' '$WORK/t2.v' $BEFORE $BEFORE $CELLW $CELLH --extend white
      vips replicate '$WORK/t2.v' '$WORK/t3.v' $COLS $ROWS
      vips jpegsave '$WORK/t3.v' '$WORK/vipscli.jpg' --Q $QUALITY --subsample-mode off
      rm -f '$WORK'/t?.v"
    record vipscli "$last_ns" "$last_kb" "$last_ms"
  }
  contenders+=(vipscli)
fi

if have convert; then
  run_im() {
    timed convert "$photo" -crop "${W}x${H}+$X+$Y" +repage -background white \
      -extent "${CELLW}x${CELLH}-$BEFORE-$BEFORE" -duplicate $((COLS - 1)) +append \
      -duplicate $((ROWS - 1)) -append -quality $QUALITY -sampling-factor 1x1 "$WORK/im.jpg"
    record im "$last_ns" "$last_kb" "$last_ms"
  }
  contenders+=(im)
fi

# The floor needs a sheet; without python3 it is our own sheet, decoded.
run_ours_once_for_sheet() {
  rm -f "$WORK"/out/*
  timed "${road[@]}" --jobs 1 "$photo"
  if [ -n "${run_floor_pending:-}" ]; then
    djpeg -outfile "$WORK/sheet.ppm" "$WORK/out/photo_ktv.jpg"
    floor_sheet="our own sheet, decoded by djpeg (python3 missing)"
  fi
  rm -f "$WORK"/out/*
}
if [[ " ${contenders[*]} " == *" floor "* ]] && [ ! -s "$WORK/sheet.ppm" ]; then
  run_floor_pending=1
fi
run_ours_once_for_sheet

# ------------------------------------------------------------ the rounds
load_before=$(uptime)
run_date=$(date -u '+%Y-%m-%d %H:%M UTC')
echo "Warm-up: every contender once (not counted)." >&2
for c in "${contenders[@]}"; do "run_$c"; done
rm -f "$WORK"/res/*

n=${#contenders[@]}
for ((r = 0; r < ROUNDS; ++r)); do
  echo "Round $((r + 1)) of $ROUNDS" >&2
  for ((i = 0; i < n; ++i)); do "run_${contenders[$(((i + r) % n))]}"; done
done

# The memory a photo costs: our road's peak RSS minus that of the same road
# on a tiny photo (program, libraries and fixed buffers), one photo at a
# time and two at once.
tiny=
if have cjpeg; then
  { printf 'P6\n64 80\n255\n'; head -c $((64 * 80 * 3)) /dev/zero | tr '\0' '\200'; } >"$WORK/tiny.ppm"
  mkdir -p "$WORK/tiny"
  cjpeg -outfile "$WORK/tiny/tiny1.jpg" "$WORK/tiny.ppm" && cp "$WORK/tiny/tiny1.jpg" "$WORK/tiny/tiny2.jpg" &&
    tiny=1
fi
if [ -n "$tiny" ] && [ -n "$timer" ]; then
  echo "Memory: $ROUNDS rounds of the road on a tiny photo and on the photo, one and two at a time." >&2
  mem_road=("${road_env[@]}" "$batch" --template "$TEMPLATE" --count "$COLS x $ROWS" --gap "$GAP"
    --output "$WORK/out")
  for ((r = 0; r < ROUNDS; ++r)); do
    for j in 1 2; do
      rm -f "$WORK"/out/*
      timed "${mem_road[@]}" --rect 2,2,34,44 --jobs "$j" "$WORK"/tiny/tiny[1-$j].jpg
      record "tinymem$j" "$last_ns" "$last_kb" "$last_ms"
      rm -f "$WORK"/out/*
      timed "${mem_road[@]}" --rect "$X,$Y,$((W - 1)),$((H - 1))" --jobs "$j" "${series[@]:0:2}"
      record "mem$j" "$last_ns" "$last_kb" "$last_ms"
    done
  done
  rm -f "$WORK"/out/*
fi

load_after=$(uptime)

# ------------------------------------------------------------ the table
# Median of column 1 (ns) or 2 (KiB) of a result file.
median() {
  sort -n -k"$2","$2" "$WORK/res/$1" | awk -v k="$2" '{v[NR] = $k}
    END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
maxof() { sort -n -k"$2","$2" "$WORK/res/$1" | tail -n 1 | awk -v k="$2" '{print $k}'; }
minof() { sort -n -k"$2","$2" "$WORK/res/$1" | head -n 1 | awk -v k="$2" '{print $k}'; }
has() { [ -s "$WORK/res/$1" ]; }
sec() { awk -v n="$1" 'BEGIN {printf "%.3f", n / 1e9}'; }
msec() { awk -v n="$1" 'BEGIN {printf "%.2f", n / 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else printf "-"}'; }
mib() { awk -v k="$1" 'BEGIN {if (k > 0) printf "%.0f", k / 1024; else printf "-"}'; }
mib1() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }

floor_ns=0 floor_ms=0
has floor && floor_ns=$(median floor 1) floor_ms=$(median floor 3)
ours_ns=$(median ours1 1)

row() { # key, label
  has "$1" || return 0
  local t c
  t=$(median "$1" 1) c=$(median "$1" 3)
  printf '| %s | %s (%s–%s) | %s | %s | %s | %s | %s |\n' "$2" "$(sec "$t")" \
    "$(sec "$(minof "$1" 1)")" "$(sec "$(maxof "$1" 1)")" "$(msec "$c")" \
    "$(mib "$(maxof "$1" 2)")" "$(ratio "$t" "$floor_ns")" "$(ratio "$t" "$ours_ns")" \
    "$(ratio "$c" "$floor_ms")"
}

echo
echo "Photo: 6000 x 4000 JPEG ($(($(stat -c %s "$photo") / 1024)) KiB, 4:2:0, q92)." \
  "Job: cut ${W} x ${H} at $X,$Y, gap $GAP, $COLS x $ROWS," \
  "sheet ${SHEETW} x ${SHEETH} px, JPEG q$QUALITY 4:4:4."
echo "$ROUNDS interleaved rounds; wall time median (min–max); CPU = user + system time, median;" \
  "peak RSS the highest of the rounds; × floor and × ours are ratios of the wall times" \
  "(ours = first photo of a process)." \
  "$(nproc) cores: $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)."
echo "Run: $run_date. Load before: ${load_before#*load}; after: ${load_after#*load}" \
  "(other processes share the cores: the ratios of one interleaved run are what counts)."
echo
echo "| Road | Wall s, median (min–max) | CPU s | Peak RSS MiB | × floor | × ours | CPU × floor |"
echo "|---|---:|---:|---:|---:|---:|---:|"
row floor "floor: \`djpeg\` + \`cjpeg -sample 1x1 -quality $QUALITY\`"
row ours1 "ours: \`portrika-batch\`, first photo of a process"
row oursEach "ours: per photo of a series of $SERIES, \`--jobs 1\` (total − first) / $((SERIES - 1))"
row ours2Each "ours: per photo of a series of $SERIES, \`--jobs 2\` (total / $SERIES)"
row vips "libvips, one pipeline (\`roadvips.c\`)"
row vipscli "\`vips\` command line, steps through .v files"
row im "ImageMagick \`convert\`"
if has floor; then
  echo
  echo "Floor: djpeg $(sec "$(median floor_djpeg 1)") s (photo decoded to /dev/null) +" \
    "cjpeg $(sec "$(median floor_cjpeg 1)") s ($floor_sheet," \
    "read from the page cache, encoded to a file); two process starts; no cut, gap, grid or metadata."
fi
if [ -s "$WORK/res/jobs1" ] && [ -s "$WORK/res/jobs2" ]; then
  j1=$(median jobs1 1) j2=$(median jobs2 1)
  echo
  echo "| Series of $SERIES photos | Wall s, median | CPU s | Photos/s | Peak RSS MiB |"
  echo "|---|---:|---:|---:|---:|"
  for j in 1 2; do
    t=$(median "jobs$j" 1)
    printf '| --jobs %s | %s | %s | %s | %s |\n' "$j" "$(sec "$t")" "$(msec "$(median "jobs$j" 3)")" \
      "$(awk -v n="$SERIES" -v t="$t" 'BEGIN {printf "%.2f", n / (t / 1e9)}')" \
      "$(mib "$(maxof "jobs$j" 2)")"
  done
fi

# The targets, as ratios of this run.
echo
verdict() { awk -v v="$1" -v lim="$2" -v op="$3" 'BEGIN {
  ok = (op == "le") ? (v <= lim) : (v >= lim); printf "%s", ok ? "met" : "NOT met"}'; }
if has floor; then
  first=$(ratio "$ours_ns" "$floor_ns")
  each=$(ratio "$(median oursEach 1)" "$floor_ns")
  echo "- first photo of a process: $first × floor (target <= 0.6): $(verdict "$first" 0.6 le)"
  echo "- per photo of a series, --jobs 1: $each × floor (target <= 0.7): $(verdict "$each" 0.7 le)"
fi
if has vips; then
  v=$(ratio "$(median vips 1)" "$ours_ns")
  echo "- libvips pipeline / ours: $v (target >= 1.8): $(verdict "$v" 1.8 ge)"
fi
if has im; then
  v=$(ratio "$(median im 1)" "$ours_ns")
  echo "- ImageMagick / ours: $v (target >= 4.5): $(verdict "$v" 4.5 ge)"
fi
if has jobs1 && has jobs2; then
  v=$(ratio "$(median jobs1 1)" "$(median jobs2 1)")
  echo "- throughput --jobs 2 / --jobs 1: $v (target >= 1.7; one photo already encodes on" \
    "both cores): $(verdict "$v" 1.7 ge)"
fi
photo_kb=$((6000 * 4000 * 4 / 1024)) cut_kb=$((W * H * 4 / 1024)) sheet_kb=$((SHEETW * SHEETH * 4 / 1024))
echo "- memory for comparison: photo decoded $(mib $photo_kb) MiB, cut $(mib $cut_kb) MiB," \
  "sheet $(mib $sheet_kb) MiB (32 bit per pixel)"
if has mem1 && has tinymem1; then
  for j in 1 2; do
    used=$(($(median "mem$j" 2) - $(median "tinymem$j" 2)))
    budget=$((cut_kb * 11 / 10 * j))
    echo "- memory of the photos, $j in flight: $(mib1 "$used") MiB" \
      "(peak RSS $(mib1 "$(median "mem$j" 2)") − $(mib1 "$(median "tinymem$j" 2)") MiB on a 64 × 80 photo;" \
      "target <= $j × (cut + 10 %) = $(mib1 "$budget") MiB): $(verdict "$used" "$budget" le)"
  done
fi

# The contenders made the same sheet: djpeg's decodes compared byte for
# byte, and the PSNR against ours where they differ (python3).
if have djpeg && [ -s "$WORK/ours.jpg" ]; then
  echo
  djpeg -outfile "$WORK/ours.ppm" "$WORK/ours.jpg"
  for f in floor vips vipscli im; do
    [ -s "$WORK/$f.jpg" ] || continue
    djpeg -outfile "$WORK/$f.ppm" "$WORK/$f.jpg"
    if cmp -s "$WORK/ours.ppm" "$WORK/$f.ppm"; then
      echo "- $f: the same pixels as ours"
    elif have python3; then
      psnr=$(python3 - "$WORK/ours.ppm" "$WORK/$f.ppm" <<'EOF'
import math, sys
a, b = (open(n, "rb").read() for n in sys.argv[1:3])
if len(a) != len(b):
    print("other size")
    sys.exit()
step = 7  # every 7th byte: enough for the figure, quick in plain Python
d = sum((x - y) ** 2 for x, y in zip(a[1000::step], b[1000::step])) / len(a[1000::step])
print("PSNR %.1f dB" % (10 * math.log10(255 * 255 / d)) if d else "same pixels")
EOF
      )
      echo "- $f: differs from ours, $psnr"
    else
      echo "- $f: differs from ours"
    fi
    rm -f "$WORK/$f.ppm"
  done
fi
