#pragma once

// mSBC through FFmpeg's SBC coder (FFmpeg 5.1 from Debian's source package), in the Windows
// build in place of libsbc, whose source could not be fetched: FFmpeg's SBC was ported from
// the same BlueZ code and codes and decodes to the same bytes and samples (the Wine check,
// tests/hosts/windows/check.sh, compares the renders).
// Called without libavcodec's packet and frame buffers, it never allocates: a coder is its
// state's bytes, made and made new again by its init.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

size_t murmuline_msbc_encoder_size (void);
size_t murmuline_msbc_decoder_size (void);

// 0 once the memory, of the size above, holds a new coder.
int murmuline_msbc_encoder_init (void* encoder);
int murmuline_msbc_decoder_init (void* decoder);

// One frame of 120 samples into a packet of 57 bytes; returns the packet's length.
int murmuline_msbc_encode (void* encoder, const int16_t* frame, uint8_t* packet);

// One packet into 120 samples; returns 0, or a negative number for a damaged packet.
int murmuline_msbc_decode (void* decoder, const uint8_t* packet, int numBytes, int16_t* frame);

#ifdef __cplusplus
}
#endif
