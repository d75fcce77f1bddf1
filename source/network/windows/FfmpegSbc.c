// FFmpeg's SBC encoder and decoder compiled in, their static functions called directly: the
// parts of sbc_encode_frame and sbc_decode_frame that code, without ff_get_encode_buffer and
// ff_get_buffer, which would allocate. The two codec descriptions the files define are renamed
// so that they never meet libavcodec's own.

// Built as FFmpeg builds its own files.
#define HAVE_AV_CONFIG_H 1
#define ff_sbc_encoder murmuline_ffmpeg_sbc_encoder
#define ff_sbc_decoder murmuline_ffmpeg_sbc_decoder
#include "libavcodec/sbcenc.c"
#include "libavcodec/sbcdec.c"

#include "FfmpegSbc.h"

typedef struct
{
    AVCodecContext context;
    SBCEncContext state;
} MsbcEncoder;

typedef struct
{
    AVCodecContext context;
    SBCDecContext state;
} MsbcDecoder;

size_t murmuline_msbc_encoder_size (void) { return sizeof (MsbcEncoder); }
size_t murmuline_msbc_decoder_size (void) { return sizeof (MsbcDecoder); }

int murmuline_msbc_encoder_init (void* memory)
{
    MsbcEncoder* encoder = memory;
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    memset (encoder, 0, sizeof *encoder);
    encoder->context.codec = &murmuline_ffmpeg_sbc_encoder.p;
    encoder->context.priv_data = &encoder->state;
    encoder->context.profile = FF_PROFILE_SBC_MSBC;
    encoder->context.sample_rate = 16000;
    encoder->context.ch_layout = mono;
    return sbc_encode_init (&encoder->context);
}

int murmuline_msbc_decoder_init (void* memory)
{
    MsbcDecoder* decoder = memory;
    memset (decoder, 0, sizeof *decoder);
    decoder->context.priv_data = &decoder->state;
    return sbc_decode_init (&decoder->context);
}

int murmuline_msbc_encode (void* memory, const int16_t* samples, uint8_t* packet)
{
    MsbcEncoder* encoder = memory;
    SBCEncContext* sbc = &encoder->state;
    struct sbc_frame* frame = &sbc->frame;
    // The packet's length as sbc_encode_frame works it out, for a mono frame.
    AVPacket output = { .data = packet,
                        .size = 4 + (4 * frame->subbands) / 8 + (frame->blocks * frame->bitpool + 7) / 8 };

    sbc->dsp.position = sbc->dsp.sbc_enc_process_input_8s (sbc->dsp.position, (const uint8_t*) samples, sbc->dsp.X,
                                                           frame->subbands * frame->blocks, frame->channels);
    sbc_analyze_audio (&sbc->dsp, frame);
    sbc->dsp.sbc_calc_scalefactors (frame->sb_sample_f, frame->scale_factor, frame->blocks, frame->channels,
                                    frame->subbands);
    emms_c();
    sbc_pack_frame (&output, frame, 0, sbc->msbc);
    return output.size;
}

int murmuline_msbc_decode (void* memory, const uint8_t* packet, int numBytes, int16_t* samples)
{
    MsbcDecoder* decoder = memory;
    SBCDecContext* sbc = &decoder->state;
    AVFrame output = { .data = { (uint8_t*) samples } };
    const int length = sbc_unpack_frame (packet, &sbc->frame, (size_t) numBytes);

    if (length <= 0)
        return length < 0 ? length : -1;

    sbc_synthesize_audio (&sbc->dsp, &sbc->frame, &output);
    return 0;
}
