// Makes the 24-megapixel benchmark photo that the load and open benchmarks
// share (once; later runs reuse it) and prints its path. bench/road.sh takes
// its photo from here, so it needs no image tool of its own.
#include "benchphoto.h"

#include <cstdio>

int main()
{
    const QString photo = BenchPhoto::ensure();
    std::printf("%s\n", QFile::encodeName(photo).constData());
    return 0;
}
