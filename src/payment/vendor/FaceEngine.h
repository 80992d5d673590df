/* The face engine's library, as this program calls it. The library is loaded
 * at run time from the file the setting sFaceEngineLib names; these are the
 * functions it must export, with C linkage and the C calling convention.
 *
 * Pictures are handed in as complete BMP file images in memory (file
 * header, info header, 24-bit pixel rows) with their byte count; the buffer
 * holds one zero byte more than the count says. Face boxes are in pixels of
 * the picture handed in. A feature is the library's own byte format; the
 * program keeps the bytes and hands them back, and never looks inside.
 * Booleans are 0 (false) or any other value (true). Texts are
 * NUL-terminated code-page-936 bytes. */
#ifndef VELMORA_PAYMENT_VENDOR_FACEENGINE_H
#define VELMORA_PAYMENT_VENDOR_FACEENGINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A feature: its bytes and their count. Filled by an extraction with the
 * library's own buffer, which stays valid until the next call; the caller
 * copies the bytes at once and never frees them. */
typedef struct TFaceFeature {
  const uint8_t* Feature;
  int32_t FeatureSize;
} TFaceFeature;

/* The face a detection found: its box (right and bottom exclusive) and Found
 * non-zero when there was a face at all. */
typedef struct TFaceRect {
  int32_t Left;
  int32_t Top;
  int32_t Right;
  int32_t Bottom;
  int32_t Found;
} TFaceRect;

/* Starts the engine with its four start values; true when it is ready for
 * the other calls. */
typedef uint8_t (*TStartServer)(int32_t a, int32_t b, int32_t c, int32_t d);
/* Stops the engine. */
typedef uint8_t (*TStopServer)(void);
/* Looks for one face in the picture. *live holds 1 on entry (a liveness
 * check is asked for) and is non-zero on return when the face is judged
 * live. False means an engine error; no face is true with Found 0. */
typedef uint8_t (*TDetectSingleFaces)(const uint8_t* image, int32_t imageSize, TFaceRect* face,
                                      uint8_t* live);
/* The feature of the face just detected in the same picture. */
typedef uint8_t (*TFaceFeatureExtract)(const uint8_t* image, int32_t imageSize,
                                       const TFaceRect* face, TFaceFeature* feature);
/* The similarity of two features, 0 to 1. */
typedef float (*TFaceFeatureCompare)(const TFaceFeature* feature1, const TFaceFeature* feature2);
/* The text of the last error. */
typedef const char* (*TGetArcLastErr)(void);

uint8_t _StartServer(int32_t a, int32_t b, int32_t c, int32_t d);
uint8_t _StopServer(void);
uint8_t _DetectSingleFaces(const uint8_t* image, int32_t imageSize, TFaceRect* face,
                           uint8_t* live);
uint8_t _FaceFeatureExtract(const uint8_t* image, int32_t imageSize, const TFaceRect* face,
                            TFaceFeature* feature);
float _FaceFeatureCompare(const TFaceFeature* feature1, const TFaceFeature* feature2);
const char* _GetArcLastErr(void);

#ifdef __cplusplus
}
#endif

#endif
