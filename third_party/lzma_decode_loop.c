/* The LZMA decoder's inner loop alone, compiled for speed, for a
   LzmaDec.c that is compiled for size with Z7_LZMA_DEC_OPT: the SDK's own
   seam for an inner loop built elsewhere (its assembler versions). This
   copy's other functions are renamed, so that they cannot clash with the
   ones that are used, and the linker drops them. */
#define LzmaDec_InitDicAndState LoopCopy_InitDicAndState
#define LzmaDec_Init LoopCopy_Init
#define LzmaDec_DecodeToDic LoopCopy_DecodeToDic
#define LzmaDec_DecodeToBuf LoopCopy_DecodeToBuf
#define LzmaDec_FreeProbs LoopCopy_FreeProbs
#define LzmaDec_Free LoopCopy_Free
#define LzmaProps_Decode LoopCopy_Props_Decode
#define LzmaDec_AllocateProbs LoopCopy_AllocateProbs
#define LzmaDec_Allocate LoopCopy_Allocate
#define LzmaDecode LoopCopy_Decode
#define LzmaDec_DecodeReal_3 LoopCopy_DecodeReal_3

#include "LzmaDec.c"

#undef LzmaDec_DecodeReal_3

int Z7_FASTCALL LzmaDec_DecodeReal_3(CLzmaDec *p, SizeT limit, const Byte *bufLimit);

int Z7_FASTCALL LzmaDec_DecodeReal_3(CLzmaDec *p, SizeT limit, const Byte *bufLimit)
{
  return LoopCopy_DecodeReal_3(p, limit, bufLimit);
}
