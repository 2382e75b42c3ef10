// Control panel of the headless text conversion, for tests. CP932 characters decode through the
// C library's iconv table, each call recorded as "DecodeCp932 <hex bytes>"; "DecodeCp932" fails
// through HlFail with the result it returns (0: not a character, -1: no table). There is no
// detector: DetectCharset records "DetectCharset <length>" and gives the verdict set here
// (CODEC_UNSURE after HlReset), so that the rule's tie-breaks can be tested on any machine.
#pragma once

void HlCodecSetVerdict(int verdict);
