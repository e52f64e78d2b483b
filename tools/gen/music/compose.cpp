#include "compose.h"

#include <algorithm>
#include <cmath>

#include "gen_out.h"
#include "instruments.h"

namespace {

// Channels of every piece.
enum { CH_LEAD, CH_ARP, CH_BASS, CH_PAD1, CH_PAD2, CH_KICK, CH_SNARE, CH_HAT, CH_COUNT };

const std::vector<int> MAJOR = {0, 2, 4, 5, 7, 9, 11};
const std::vector<int> MINOR = {0, 2, 3, 5, 7, 8, 10};
const std::vector<int> DORIAN = {0, 2, 3, 5, 7, 9, 10};
const std::vector<int> MIXOLYDIAN = {0, 2, 4, 5, 7, 9, 10};

struct Ctx {
    const PiecePlan &plan;
    GenRandom rnd;
    // Pitch of a scale step (0 = tonic of the plan's octave); negative steps go down.
    int pitch(int step) const {
        int n = (int)plan.scale.size();
        int oct = (int)std::floor((double)step / n);
        int deg = step - oct * n;
        return plan.root + 12 * oct + plan.scale[(size_t)deg];
    }
};

void put(S3mPattern &p, int row, int ch, int note, int inst, int vol) {
    if (row < 0 || row >= 64)
        return;
    S3mCell &c = p.at(row, ch);
    c.note = note;
    c.instrument = note == -2 ? 0 : inst;
    c.volume = vol;
}

// A rhythm of two bars (32 rows): note lengths in rows, drawn once per section.
std::vector<int> motif_rhythm(GenRandom &r, int density) {
    static const std::vector<std::vector<int>> cells = {
        {4, 4}, {2, 2, 4}, {6, 2}, {4, 2, 2}, {8}, {2, 4, 2}, {3, 3, 2}, {2, 2, 2, 2}};
    std::vector<int> out;
    int total = 0;
    while (total < 32) {
        int pick = r.range(density > 0 ? 8 : 6);
        const std::vector<int> &cell = cells[(size_t)pick];
        for (int d : cell)
            out.push_back(d), total += d;
    }
    // The last note of the motif lands and is held.
    while (total > 32)
        total -= out.back(), out.pop_back();
    if (total < 32)
        out.push_back(32 - total);
    if (out.back() < 4 && out.size() > 1) {
        int d = out.back();
        out.pop_back();
        out.back() += d;
    }
    return out;
}

// The melody of one phrase (4 bars = one pattern) over the chords `bars`: the motif, then the
// motif again with its pitches moved, ending on a chord tone held to the end.
void melody(Ctx &cx, S3mPattern &p, const std::vector<int> &rhythm, const std::vector<int> &bars, int base_step,
            bool cadence, int lead_inst, std::vector<int> &contour) {
    int step = base_step;
    int row = 0;
    bool fresh = contour.empty();
    size_t k = 0;
    for (int half = 0; half < 2; half++) {
        for (size_t i = 0; i < rhythm.size(); i++, k++) {
            int bar = row / 16;
            int chord = bars[(size_t)std::min(bar, (int)bars.size() - 1)];
            int move;
            if (fresh) {
                move = (int)cx.rnd.range(5) - 2;
                if (cx.rnd.range(6) == 0)
                    move = cx.rnd.range(2) ? 3 : -3;
                contour.push_back(move);
            } else {
                move = contour[k % contour.size()];
                if (half == 1 && i == 0)
                    move += cx.rnd.range(2) ? 1 : -1;
            }
            step += move;
            step = std::clamp(step, base_step - 3, base_step + 7);
            // Strong beats take the nearest chord tone.
            if (row % 8 == 0) {
                int best = step, best_d = 99;
                for (int cand = step - 3; cand <= step + 3; cand++) {
                    int rel = ((cand - chord) % 7 + 7) % 7;
                    if ((rel == 0 || rel == 2 || rel == 4) && std::abs(cand - step) < best_d)
                        best = cand, best_d = std::abs(cand - step);
                }
                step = best;
            }
            bool last = half == 1 && i + 1 == rhythm.size();
            if (last) {
                // The phrase ends on the chord's root (a cadence) or its third (a question).
                int target = cadence ? chord : chord + 2;
                while (target < step - 3)
                    target += 7;
                while (target > step + 3)
                    target -= 7;
                step = target;
            }
            int len = rhythm[i];
            int vol = row % 16 == 0 ? 58 : row % 4 == 0 ? 52 : 46;
            put(p, row, CH_LEAD, cx.pitch(step), lead_inst, vol);
            // A short breath before the next note now and then; always before a bar's start
            // when the note is long.
            if (len >= 4 && (cx.rnd.range(3) == 0 || (row + len) % 16 == 0))
                put(p, row + len - 1, CH_LEAD, -2, 0, -1);
            row += len;
        }
    }
}

// Bass, pads, arpeggio and drums of one pattern.
void accompaniment(Ctx &cx, S3mPattern &p, const std::vector<int> &bars, int intensity, bool fill, bool arp,
                   bool crash) {
    const int groove = cx.plan.groove;
    for (int bar = 0; bar < 4; bar++) {
        int chord = bars[(size_t)(bar % bars.size())];
        int r0 = bar * 16;
        int root = cx.pitch(chord - 14);  // two octaves down
        int fifth = cx.pitch(chord + 4 - 14);
        int octave = cx.pitch(chord - 7);
        // Bass lines by groove.
        static const int lines[4][8][2] = {
            {{0, 0}, {6, 0}, {8, 1}, {12, 2}, {-1, 0}},                         // steady
            {{0, 0}, {2, 0}, {4, 2}, {6, 0}, {8, 0}, {10, 0}, {12, 2}, {14, 1}}, // driving eighths
            {{0, 0}, {10, 1}, {12, 0}, {-1, 0}},                                // half-time
            {{0, 0}, {3, 0}, {6, 1}, {8, 0}, {11, 2}, {14, 0}, {-1, 0}},          // syncopated
        };
        if (intensity > 0)
            for (int i = 0; i < 8 && lines[groove][i][0] >= 0; i++) {
                int which = lines[groove][i][1];
                int note = which == 0 ? root : which == 1 ? fifth : octave;
                put(p, r0 + lines[groove][i][0], CH_BASS, note, INST_BASS, i == 0 ? 60 : 50);
            }
        // Pads: the chord's third and fifth held over the bar (the root is the bass's).
        int vol = intensity >= 2 ? 26 : 34;
        put(p, r0, CH_PAD1, cx.pitch(chord + 2 - 7), INST_PAD, vol);
        put(p, r0, CH_PAD2, cx.pitch(chord + 4 - 7), INST_PAD, vol);
        // Arpeggio in sixteenths over two octaves.
        if (arp) {
            static const int shape[8] = {0, 2, 4, 7, 9, 7, 4, 2};
            for (int s = 0; s < 16; s += 2)
                put(p, r0 + s, CH_ARP, cx.pitch(chord + shape[(s / 2 + bar) % 8] - 7), INST_PLUCK, s % 4 ? 20 : 28);
        }
        // Drums.
        if (intensity == 0)
            continue;
        static const char *kicks[4] = {"x.......x.......", "x...x...x...x...", "x.........x.....", "x.....x.x......."};
        static const char *snares[4] = {"....x.......x...", "....x.......x...", "........x.......",
                                        "....x.......x..x"};
        static const char *hats[4] = {"x.x.x.x.x.x.x.x.", "..x...x...x...x.", "x...x...x...x...", "x..xx..xx..xx..x"};
        bool last_bar = bar == 3;
        for (int s = 0; s < 16; s++) {
            int row = r0 + s;
            if (kicks[groove][s] == 'x')
                put(p, row, CH_KICK, 48, INST_KICK, 62);
            if (fill && last_bar && s >= 12) {
                put(p, row, CH_SNARE, 48, INST_SNARE, 30 + 7 * (s - 12));
                continue;
            }
            if (snares[groove][s] == 'x' && intensity >= 1)
                put(p, row, CH_SNARE, 48, INST_SNARE, 54);
            if (hats[groove][s] == 'x' && intensity >= 2)
                put(p, row, CH_HAT, 60, INST_HAT, s % 4 == 0 ? 30 : 22);
        }
    }
    if (crash)
        put(p, 0, CH_HAT, 48, INST_CRASH, 40);
}

} // namespace

std::vector<PiecePlan> piece_plans() {
    return {
        // The title theme: bright major, a lifting chorus.
        {"music\\mainthm.s3m", "Velmo - Title Theme", 4 * 12 + 0, MAJOR, 118, 6, {0, 5, 3, 4}, {3, 4, 0, 5},
         {5, 3, 1, 4}, 0, INST_LEAD, 0, 1001},
        // Dusk: a calm dorian evening.
        {"music\\dusk.s3m", "Dusk Hills", 4 * 12 + 2, DORIAN, 96, 6, {0, 3, 0, 4}, {5, 3, 0, 4}, {3, 4, 0, 0}, 2,
         INST_BELL, 1, 2002},
        // Reef: floating major with plucked arpeggios.
        {"music\\reef.s3m", "Coral Reef", 4 * 12 + 5, MAJOR, 108, 6, {0, 2, 3, 4}, {3, 0, 3, 4}, {5, 2, 3, 4}, 3,
         INST_LEAD, 2, 3003},
        // Dunes: mixolydian, a hot steady march.
        {"music\\dunes.s3m", "Desert Dunes", 3 * 12 + 7, MIXOLYDIAN, 126, 6, {0, 6, 3, 0}, {3, 6, 0, 4},
         {3, 3, 6, 6}, 1, INST_LEAD, 3, 4004},
        // Forest: a minor ballad in half-time.
        {"music\\forest.s3m", "Misty Forest", 4 * 12 + 9 - 12, MINOR, 88, 6, {0, 5, 2, 6}, {3, 0, 6, 4},
         {5, 6, 0, 0}, 2, INST_BELL, 4, 5005},
        // Orbit: fast minor drive.
        {"music\\orbit.s3m", "Far Orbit", 4 * 12 + 4, MINOR, 140, 6, {0, 0, 5, 6}, {3, 4, 0, 0}, {5, 6, 3, 4}, 1,
         INST_LEAD, 0, 6006},
        // The playlist's second piece (rendered to MP3): a relaxed groove in B flat.
        {"music\\attract.s3m", "Velmo - Attract Groove", 4 * 12 - 2, MAJOR, 104, 6, {0, 3, 5, 4}, {1, 4, 0, 0},
         {5, 4, 3, 4}, 3, INST_BELL, 2, 7007},
    };
}

S3mSong compose(const PiecePlan &plan) {
    S3mSong song;
    song.title = plan.title.substr(0, 27);
    song.speed = plan.speed;
    song.tempo = plan.tempo;
    song.samples = make_instruments(plan.flavour);
    song.settings = {0, 8, 1, 9, 2, 10, 3, 11};
    song.pans = {7, 10, 7, 3, 12, 7, 8, 10};
    Ctx cx{plan, GenRandom(plan.seed)};

    std::vector<int> verse_rhythm = motif_rhythm(cx.rnd, 0), chorus_rhythm = motif_rhythm(cx.rnd, 1);
    std::vector<int> verse_contour, chorus_contour;

    // The distinct patterns: 0 intro, 1-2 verse (question, answer), 3-4 chorus, 5 bridge,
    // 6-7 verse again with the arpeggio, 8 outro into the loop.
    auto fresh = [&]() {
        song.patterns.emplace_back(CH_COUNT);
        return (int)song.patterns.size() - 1;
    };
    int intro = fresh();
    accompaniment(cx, song.patterns[(size_t)intro], plan.verse, 1, true, false, false);
    // A few bell notes over the intro.
    for (int bar = 0; bar < 4; bar += 2)
        put(song.patterns[(size_t)intro], bar * 16 + 8, CH_LEAD, cx.pitch(plan.verse[(size_t)bar] + 4), INST_BELL,
            40);

    int v1 = fresh(), v2 = fresh();
    melody(cx, song.patterns[(size_t)v1], verse_rhythm, plan.verse, 2, false, plan.lead, verse_contour);
    accompaniment(cx, song.patterns[(size_t)v1], plan.verse, 2, false, false, true);
    melody(cx, song.patterns[(size_t)v2], verse_rhythm, plan.verse, 2, true, plan.lead, verse_contour);
    accompaniment(cx, song.patterns[(size_t)v2], plan.verse, 2, true, false, false);

    int c1 = fresh(), c2 = fresh();
    melody(cx, song.patterns[(size_t)c1], chorus_rhythm, plan.chorus, 5, false, plan.lead, chorus_contour);
    accompaniment(cx, song.patterns[(size_t)c1], plan.chorus, 3, false, true, true);
    melody(cx, song.patterns[(size_t)c2], chorus_rhythm, plan.chorus, 5, true, plan.lead, chorus_contour);
    accompaniment(cx, song.patterns[(size_t)c2], plan.chorus, 3, true, true, false);

    // Bridge: the melody rests, the bell answers the arpeggio, drums thin out.
    int br = fresh();
    accompaniment(cx, song.patterns[(size_t)br], plan.bridge, 1, true, true, false);
    for (int bar = 0; bar < 4; bar++)
        put(song.patterns[(size_t)br], bar * 16 + 4, CH_LEAD, cx.pitch(plan.bridge[(size_t)bar] + 7), INST_BELL,
            44);

    int v3 = fresh(), v4 = fresh();
    std::vector<int> contour2 = verse_contour;
    melody(cx, song.patterns[(size_t)v3], verse_rhythm, plan.verse, 3, false, plan.lead, contour2);
    accompaniment(cx, song.patterns[(size_t)v3], plan.verse, 2, false, true, true);
    melody(cx, song.patterns[(size_t)v4], verse_rhythm, plan.verse, 2, true, plan.lead, verse_contour);
    accompaniment(cx, song.patterns[(size_t)v4], plan.verse, 2, true, true, false);

    int outro = fresh();
    accompaniment(cx, song.patterns[(size_t)outro], plan.verse, 1, true, false, false);
    put(song.patterns[(size_t)outro], 0, CH_LEAD, cx.pitch(7), INST_BELL, 44);
    put(song.patterns[(size_t)outro], 32, CH_LEAD, cx.pitch(4), INST_BELL, 36);

    // The form, shortened for slow tempos so that every piece lasts one to two minutes.
    song.orders = {intro, v1, v2, c1, c2, v3, v4, c1, c2, br, c1, c2, outro};
    double pattern_seconds = 64.0 * plan.speed * 2.5 / plan.tempo;
    const int drops[][2] = {{7, 2}, {5, 2}};
    for (auto [at, n] : drops)
        if (song.orders.size() * pattern_seconds > 115)
            song.orders.erase(song.orders.begin() + at, song.orders.begin() + at + n);
    return song;
}
