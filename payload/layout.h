// Where the payload lies in the setup file. Nothing marks it: the image ends
// at LICENCE_OFFSET, the licence text follows, then the cabinet to the end
// of the file. The build pads the image to exactly LICENCE_OFFSET bytes.
#ifndef PAYLOAD_LAYOUT_H
#define PAYLOAD_LAYOUT_H

#define LICENCE_OFFSET 82432
#define LICENCE_LENGTH 3754
#define CABINET_OFFSET (LICENCE_OFFSET + LICENCE_LENGTH) /* 86186 */

#endif
