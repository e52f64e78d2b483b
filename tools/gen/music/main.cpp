// velmo_gen_music OUT: the pack's music, composed here and written as S3M modules: the title
// theme, one piece per board, and the playlist's second piece.
#include <cstdio>

#include "compose.h"
#include "gen_out.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmo_gen_music OUT\n");
        return 2;
    }
    GenOut out(argv[1], "music");
    for (const PiecePlan &plan : piece_plans())
        out.write(plan.file, s3m_bytes(compose(plan)));
    return out.finish() ? 0 : 1;
}
