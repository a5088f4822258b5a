/* The road of the batch command as one libvips pipeline, for bench/road.sh:
 * cut a section out of a photo, add the white gap (the odd pixel goes right
 * and bottom), tile the bordered cell columns x rows and save it as JPEG
 * (4:4:4, no optimised Huffman tables, as the batch command writes it).
 *
 *   roadvips PHOTO OUT.jpg X Y WIDTH HEIGHT GAP COLUMNS ROWS QUALITY
 *
 * The photo is read sequentially; the bordered cell (a few MB) is kept in
 * memory, because the grid reads it once per row of cells. The sheet itself
 * is never in memory: the JPEG writer pulls its rows through the pipeline.
 * Built by road.sh with  cc roadvips.c $(pkg-config --cflags --libs vips). */
#include <stdio.h>
#include <stdlib.h>

#include <vips/vips.h>

static int fail(const char *what)
{
    fprintf(stderr, "roadvips: %s: %s\n", what, vips_error_buffer());
    return 1;
}

int main(int argc, char **argv)
{
    if (VIPS_INIT(argv[0]))
        return fail("init");
    if (argc != 11) {
        fprintf(stderr,
                "usage: roadvips PHOTO OUT.jpg X Y WIDTH HEIGHT GAP COLUMNS ROWS QUALITY\n");
        return 2;
    }
    const int x = atoi(argv[3]), y = atoi(argv[4]);
    const int width = atoi(argv[5]), height = atoi(argv[6]);
    const int gap = atoi(argv[7]), columns = atoi(argv[8]), rows = atoi(argv[9]);
    const int quality = atoi(argv[10]);
    const int before = gap / 2;

    VipsImage *photo = vips_image_new_from_file(argv[1], "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    if (!photo)
        return fail(argv[1]);
    VipsImage *cut = NULL, *cell = NULL, *kept = NULL, *sheet = NULL;
    if (vips_extract_area(photo, &cut, x, y, width, height, NULL))
        return fail("extract_area");
    if (vips_embed(cut, &cell, before, before, width + gap, height + gap, "extend",
                   VIPS_EXTEND_WHITE, NULL))
        return fail("embed");
    kept = vips_image_copy_memory(cell);
    if (!kept)
        return fail("copy_memory");
    if (vips_replicate(kept, &sheet, columns, rows, NULL))
        return fail("replicate");
    if (vips_jpegsave(sheet, argv[2], "Q", quality, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF,
                      "optimize_coding", FALSE, NULL))
        return fail("jpegsave");

    g_object_unref(sheet);
    g_object_unref(kept);
    g_object_unref(cell);
    g_object_unref(cut);
    g_object_unref(photo);
    vips_shutdown();
    return 0;
}
