/* Renders a tracker module (.it, .s3m, .mod, .xm) with libopenmpt and tells which row is playing.

     tracker_render FILE --list
     tracker_render FILE OUT.f32 ROWS.tsv [--rate 22050] [--interpolation 1|2|4|8] [--stereo 0..200]
                    [--tempo-factor 1.0] [--amiga 0|1] [--mute 3,7,12] [--max-seconds 420]

   --list prints the format, the channel count and one line per instrument (or per sample when the
   module has no instruments): its index from 0, a tab, its name.

   Rendering writes mono float32 samples (the mean of left and right) to OUT.f32 and one line per
   row played to ROWS.tsv: the sample the row starts at, order, pattern, row, ticks per row (speed)
   and tempo, tab-separated. The start of a row is known to within half a block of 16 samples.
   --mute silences those instruments (or samples) through libopenmpt's interactive extension. The
   song plays once (no repeat) and stops at --max-seconds. */
#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { BLOCK = 16 };

static void *readWhole(const char *path, size_t *size)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return NULL;
    fseek(f, 0, SEEK_END);
    long length = ftell(f);
    fseek(f, 0, SEEK_SET);
    void *data = length > 0 ? malloc((size_t) length) : NULL;
    if (data && fread(data, 1, (size_t) length, f) != (size_t) length)
    {
        free(data);
        data = NULL;
    }
    fclose(f);
    *size = data ? (size_t) length : 0;
    return data;
}

static void list(openmpt_module *mod)
{
    const char *type = openmpt_module_get_metadata(mod, "type");
    int32_t instruments = openmpt_module_get_num_instruments(mod);
    int useSamples = instruments == 0;
    int32_t count = useSamples ? openmpt_module_get_num_samples(mod) : instruments;
    printf("type\t%s\nchannels\t%d\n%s\t%d\n", type, openmpt_module_get_num_channels(mod),
           useSamples ? "samples" : "instruments", count);
    openmpt_free_string(type);
    for (int32_t i = 0; i < count; ++i)
    {
        const char *name = useSamples ? openmpt_module_get_sample_name(mod, i) : openmpt_module_get_instrument_name(mod, i);
        printf("%d\t%s\n", i, name);
        openmpt_free_string(name);
    }
}

int main(int argc, char **argv)
{
    if (argc < 3)
    {
        fprintf(stderr, "usage: tracker_render FILE --list | FILE OUT.f32 ROWS.tsv [options]\n");
        return 2;
    }
    size_t size = 0;
    void *data = readWhole(argv[1], &size);
    if (!data)
    {
        fprintf(stderr, "tracker_render: can't read %s\n", argv[1]);
        return 1;
    }
    int error = 0;
    const char *message = NULL;
    openmpt_module_ext *ext = openmpt_module_ext_create_from_memory(data, size, NULL, NULL, NULL, NULL, &error, &message, NULL);
    free(data);
    if (!ext)
    {
        fprintf(stderr, "tracker_render: %s is no module libopenmpt reads (%s)\n", argv[1], message ? message : "?");
        openmpt_free_string(message);
        return 1;
    }
    openmpt_module *mod = openmpt_module_ext_get_module(ext);
    if (strcmp(argv[2], "--list") == 0)
    {
        list(mod);
        openmpt_module_ext_destroy(ext);
        return 0;
    }
    if (argc < 4)
    {
        fprintf(stderr, "tracker_render: where to write the rows?\n");
        return 2;
    }

    int rate = 22050, interpolation = 8, stereo = 100, amiga = 0;
    double tempoFactor = 1.0, maxSeconds = 420.0;
    const char *mute = NULL;
    for (int i = 4; i + 1 < argc; i += 2)
    {
        if (strcmp(argv[i], "--rate") == 0)
            rate = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--interpolation") == 0)
            interpolation = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--stereo") == 0)
            stereo = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--tempo-factor") == 0)
            tempoFactor = atof(argv[i + 1]);
        else if (strcmp(argv[i], "--amiga") == 0)
            amiga = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--mute") == 0)
            mute = argv[i + 1];
        else if (strcmp(argv[i], "--max-seconds") == 0)
            maxSeconds = atof(argv[i + 1]);
        else
        {
            fprintf(stderr, "tracker_render: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    openmpt_module_set_repeat_count(mod, 0);
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, interpolation);
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, stereo);
    openmpt_module_ctl_set_boolean(mod, "render.resampler.emulate_amiga", amiga);
    if (tempoFactor != 1.0)
        openmpt_module_ctl_set_floatingpoint(mod, "play.tempo_factor", tempoFactor);
    if (mute)
    {
        openmpt_module_ext_interface_interactive interactive;
        if (!openmpt_module_ext_get_interface(ext, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE, &interactive, sizeof interactive))
        {
            fprintf(stderr, "tracker_render: no interactive interface to mute with\n");
            return 1;
        }
        for (const char *p = mute; *p;)
        {
            char *end = NULL;
            long index = strtol(p, &end, 10);
            if (end == p)
                break;
            interactive.set_instrument_mute_status(ext, (int32_t) index, 1);
            p = *end == ',' ? end + 1 : end;
        }
    }

    FILE *audio = fopen(argv[2], "wb");
    FILE *rows = fopen(argv[3], "w");
    if (!audio || !rows)
    {
        fprintf(stderr, "tracker_render: can't write the output files\n");
        return 1;
    }
    float left[BLOCK], right[BLOCK], mono[BLOCK];
    long long position = 0, limit = (long long) (maxSeconds * rate);
    int lastOrder = -1, lastRow = -1;
    while (position < limit)
    {
        size_t got = openmpt_module_read_float_stereo(mod, rate, BLOCK, left, right);
        if (got == 0)
            break;
        /* After a block, the row of its last tick: a new row began inside the block (its middle
           is written). */
        int order = openmpt_module_get_current_order(mod), row = openmpt_module_get_current_row(mod);
        if (order != lastOrder || row != lastRow)
        {
            fprintf(rows, "%lld\t%d\t%d\t%d\t%d\t%d\n", lastOrder < 0 ? 0 : position + BLOCK / 2, order, openmpt_module_get_current_pattern(mod), row,
                    openmpt_module_get_current_speed(mod), openmpt_module_get_current_tempo(mod));
            lastOrder = order;
            lastRow = row;
        }
        for (size_t i = 0; i < got; ++i)
            mono[i] = 0.5f * (left[i] + right[i]);
        fwrite(mono, sizeof(float), got, audio);
        position += (long long) got;
    }
    fclose(audio);
    fclose(rows);
    openmpt_module_ext_destroy(ext);
    return 0;
}
