// Command codes and error codes of the KVT6430 library, and the layout of a command code.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A command code, low byte to high: group, operation, number of axis arguments, number of arguments. */
#define CMD_GROUP(code) ((uint32_t)(code) & 0xFFu)
#define CMD_OPERATION(code) (((uint32_t)(code) >> 8) & 0xFFu)
#define CMD_AXIS_COUNT(code) (((uint32_t)(code) >> 16) & 0xFFu)
#define CMD_ARG_COUNT(code) (((uint32_t)(code) >> 24) & 0xFFu)

#define CMD_GROUP_MOTION 0x00u
#define CMD_GROUP_SETTING 0x01u
#define CMD_GROUP_CONTROL 0x02u
#define CMD_GROUP_OUTPUT 0x05u
#define CMD_GROUP_CONFIG 0x0Bu
#define CMD_GROUP_QUERY 0x0Cu
#define CMD_GROUP_STATUS 0x0Du

/* Move operations: the low four bits give the kind; 0x20 marks interpolated moves, 0x40 the fast_ variants. */
#define CMD_MOVE_KIND(code) (CMD_OPERATION(code) & 0x0Fu)
#define CMD_MOVE_POINT 0x0u
#define CMD_MOVE_VELOCITY 0x1u
#define CMD_MOVE_HOMING 0x2u
#define CMD_MOVE_ARC_CENTER 0x3u
#define CMD_MOVE_ARC_FINAL 0x5u
#define CMD_MOVE_INTERPOLATED 0x20u
#define CMD_MOVE_FAST 0x40u

/* motion: moves */
#define CON_PMOVE 0x02010000u
#define CON_PMOVE2 0x04020000u
#define CON_PMOVE3 0x06030000u
#define CON_PMOVE4 0x08040000u
#define CON_VMOVE 0x02010100u
#define CON_VMOVE2 0x04020100u
#define CON_VMOVE3 0x06030100u
#define CON_VMOVE4 0x08040100u
#define CON_HMOVE 0x02010200u
#define CON_HMOVE2 0x04020200u
#define CON_HMOVE3 0x06030200u
#define CON_HMOVE4 0x08040200u
#define CON_LINE2 0x04022000u
#define CON_LINE3 0x06032000u
#define CON_LINE4 0x08042000u
#define ARC_CENTER 0x05022300u
#define ARC_FINAL 0x06022500u
#define FAST_PMOVE 0x02014000u
#define FAST_PMOVE2 0x04024000u
#define FAST_PMOVE3 0x06034000u
#define FAST_PMOVE4 0x08044000u
#define FAST_VMOVE 0x02014100u
#define FAST_VMOVE2 0x04024100u
#define FAST_VMOVE3 0x06034100u
#define FAST_VMOVE4 0x08044100u
#define FAST_HMOVE 0x02014200u
#define FAST_HMOVE2 0x04024200u
#define FAST_HMOVE3 0x06034200u
#define FAST_HMOVE4 0x08044200u
#define FAST_LINE2 0x04026000u
#define FAST_LINE3 0x06036000u
#define FAST_LINE4 0x08046000u
#define FAST_ARC_CENTER 0x05026300u

/* setting: settings and list commands */
#define SET_CONSPEED 0x02010001u
#define SET_PROFILE 0x04010101u
#define SET_VECTOR_CONSPEED 0x01000201u
#define C_SET_CURVE_VERTEX 0x01000301u
#define SET_VECTOR_PROFILE 0x03000301u
#define C_SET_VECTOR_PROFILE 0x03000401u
#define C_SET_MAX_ACCEL 0x01000501u
#define SET_IO_POS 0x04011B01u
#define CHANGE_SPEED 0x02011C01u
#define CHANGE_POS 0x02011E01u
#define SET_TAN_PROFILE 0x00002901u
#define SET_TAN_STOPANGLE 0x00002A01u
#define SET_TAN_IO 0x00002B01u
#define SET_TAN_TUNE 0x00002C01u
#define ENABLE_PWM 0x00002E01u
#define SET_PWM_FREQ 0x00002F01u
#define SET_PWM_RATIO 0x00003001u
#define SET_HOME_MODE 0x02004001u
#define SET_OUTMODE 0x03014101u
#define SET_ENCODER_MODE 0x04014201u
#define SET_MAXSPEED 0x02014301u
#define SET_ELLIPSE_RATIO 0x01004401u
#define SET_ABS_POS 0x02014501u
#define SET_S_CURVE 0x02004701u
#define SET_S_SECTION 0x03014901u
#define SET_BACKLASH 0x02014A01u
#define START_BACKLASH 0x01004B01u
#define SET_CMD_COUNTER 0x01004C01u
#define SET_ARC_PRECISION 0x01005001u
#define SET_WATCHDOG_TIME 0x02015301u
#define RESET_WATCHDOG 0x01005401u
#define START_WATCHDOG 0x01005501u
#define STOP_WATCHDOG 0x01005601u
#define END_BACKLASH 0x01005801u
#define SET_RAMP 0x03015A01u
#define RESET_POS 0x01015F01u
#define SET_CMD_MODE 0x00006001u
#define SET_TAN_INITPOS 0x00016001u
#define SET_DIR 0x02016001u
#define SET_TAN_FLAG 0x00026001u
#define SET_TAN_MAP 0x00036001u
#define SET_TAN_AXIS 0x00046001u
#define OPEN_LIST 0x00006201u
#define CLOSE_LIST 0x00006301u
#define ADD_LIST 0x00006401u
#define START_LOOKAHEAD 0x00006701u
#define END_LOOKAHEAD 0x00006801u
#define SET_POSCMP_SOURCE 0x02016901u

/* control: stops, pause, resume, dwell, speed multiple */
#define SUDDEN_STOP 0x01010002u
#define SUDDEN_STOP2 0x02020002u
#define SUDDEN_STOP3 0x03030002u
#define SUDDEN_STOP4 0x04040002u
#define DECEL_STOP 0x01010102u
#define DECEL_STOP2 0x02020102u
#define DECEL_STOP3 0x03030102u
#define DECEL_STOP4 0x04040102u
#define MOVE_PAUSE 0x01010202u
#define MOVE_RESUME 0x01010302u
#define C_SET_MULTIPLE 0x03000402u
#define DELAY_TIME 0x01000602u

/* output: digital inputs and outputs */
#define CHECKIN_BYTE 0x01000005u
#define CHECKIN_BIT 0x02000105u
#define OUTPORT_BIT 0x03000105u
#define OUTPORT_BYTE 0x02000205u
#define CHECK_SFR 0x01000405u
#define CHECK_SFR_BIT 0x02000505u

/* configuration: signal configuration, enables, start-up */
#define AUTO_SET 0x0000010Bu
#define INIT_BOARD 0x0000020Bu
#define ENABLE_IO_POS 0x0201030Bu
#define ENABLE_ISR 0x0200070Bu
#define SET_SD_LOGIC 0x0201090Bu
#define SET_EL_LOGIC 0x02010A0Bu
#define SET_ORG_LOGIC 0x02010B0Bu
#define SET_ALM_LOGIC 0x02010C0Bu
#define ENABLE_SD 0x02010D0Bu
#define ENABLE_EL 0x02010E0Bu
#define ENABLE_ORG 0x02010F0Bu
#define ENABLE_ALM 0x0201100Bu
#define SET_STEPS_PR 0x0201120Bu
#define SET_ENC_THREAD 0x0201130Bu
#define ENABLE_SOFTLIMIT 0x0201140Bu
#define SET_SOFTLIMIT 0x0301150Bu
#define SET_SOFTLIMIT_DATA 0x0201160Bu
#define ENABLE_POSERR_LIMIT 0x0201170Bu
#define SET_POSERR_LIMIT 0x0201180Bu
#define ENABLE_INPUT_MODE 0x0201190Bu
#define SET_IM_DEADBAND 0x02011A0Bu
#define SET_ISR_ROUTINE 0x01001C0Bu
#define SET_ISR_FACTOR 0x01001D0Bu
#define ENABLE_GEAR 0x04021D0Bu
#define ENABLE_HANDWHEEL 0x01011E0Bu
#define RESET_LOCKED_FLAG 0x01011F0Bu
#define ENABLE_LOCK_ENC 0x02011F0Bu

/* query: queries */
#define GET_AXE 0x0100030Cu
#define GET_CONSPEED 0x0101050Cu
#define GET_VECTOR_CONSPEED 0x0101080Cu
#define GET_VECTOR_PROFILE 0x0601090Cu
#define GET_RATE 0x01010C0Cu
#define GET_ABS_POS 0x02010D0Cu
#define GET_REL_POS 0x02010E0Cu
#define GET_ENCODER 0x02010F0Cu
#define GET_LOCKED_ENCODER 0x0201100Cu
#define GET_CUR_DIR 0x0101110Cu
#define CHECK_STATUS 0x0101130Cu
#define CHECK_DONE 0x0101140Cu
#define CHECK_LIMIT 0x0101150Cu
#define CHECK_SOFTLIMIT 0x0101160Cu
#define CHECK_HOME 0x0101170Cu
#define CHECK_SD 0x0101180Cu
#define CHECK_ALARM 0x0101190Cu
#define GET_WATCHDOG_STATUS 0x01011A0Cu
#define GET_POSERR_LIMIT 0x02011B0Cu
#define GET_ISR_EVENT 0x02011E0Cu
#define CHECK_IC 0x0100210Cu
#define GET_PROFILE 0x0401250Cu
#define GET_LOCKED_FLAG 0x0101260Cu

/* status: done source */
#define GET_DONE_SOURCE 0x02010F0Du

/* Codes in use that have no name. */
#define SET_DRIVE_SPEED 0x02013001u      /* the followers' internal speed command */
#define CHANGE_ACCEL_CODE 0x02011D01u    /* change_accel */
#define OUTPORT_CODE 0x02000605u         /* Outport */
#define SET_UNIT_FLAG_CODE 0x0100050Bu   /* set_unit_flag (errors only) */
#define SET_UNIT_CODE 0x01000000u        /* set_unit (entry check and errors) */
#define ERRKEY_DEVICE_REQUEST 0x0100270Cu  /* driver requests */
#define ERRKEY_FIFO_PACKET 0x0100070Bu     /* FIFO packet sending */
#define ERRKEY_NODE_PARAMS 0x0000030Bu     /* command-node parameters */
/* Queries without an entry check that refuse only a null out-parameter (ERR_PARAM). */
#define GET_LIB_VER_CODE 0x0300280Cu     /* get_lib_ver */
#define GET_SYS_VER_CODE 0x0300290Cu     /* get_sys_ver */
#define GET_CARD_VER_CODE 0x05002A0Cu    /* get_card_ver */
#define GET_ERR_CODE 0x02002B0Cu         /* get_err */
#define GET_DEBUG_IVAR_CODE 0x02002C0Cu  /* get_debug_ivar */

/* Error codes. */
#define ERR_NO_AUTO_SET 4 /* init_board called before auto_set (recorded under INIT_BOARD) */
#define ERR_NO_DEVICE 5 /* a driver request with no open card device (recorded under 0x0100270C) */
#define ERR_DEVICE 6 /* a driver request failed (under 0x0100270C); the driver's card count reads 0xFF at start-up; a FIFO packet refused 1,000,000 times (under 0x0100070B) */
#define ERR_NO_CARD 7 /* the driver reports no card */
#define ERR_CARD_NO_CHANNEL 8 /* the card self-test found no working axis channel */
#define ERR_NOT_READY 9 /* the library is not initialised (entry check before init_board completed) */
#define ERR_TOO_MANY_CARDS 10 /* more than 4 cards */
#define ERR_CARD_CHANNELS 11 /* the card self-test found fewer than 4 working channels */
#define ERR_CARD_NUMBER_HIGH 13 /* a card's switch number is above 4 */
#define ERR_CARD_NUMBER_NOT_ONE 14 /* a single card whose number is not 1 (recorded under AUTO_SET) */
#define ERR_CARD_NUMBERS_START 15 /* the lowest card number is not 1 (under AUTO_SET) */
#define ERR_CARD_NUMBERS_GAP 16 /* the card numbers are not consecutive (under AUTO_SET) */
#define ERR_LIB_VERSION 17 /* library version mismatch */
#define ERR_DRIVER_VERSION 18 /* kernel driver version mismatch */
#define ERR_CARD_VERSION 19 /* card version mismatch */
#define ERR_STATUS_READ 0x00020001 /* an axis status register still reads -1 after the first read and 100 re-reads (under CHECK_STATUS) */
#define ERR_AXIS 0x02000001 /* axis out of range or not usable for the function */
#define ERR_PROFILE 0x02000002 /* speed or profile value invalid */
#define ERR_CARD 0x02000005 /* card number out of range */
#define ERR_ARC_CARDS 0x02000007 /* the two arc axes are on different cards */
#define ERR_BIT_NUMBER 0x0200000A /* input or output bit number out of range */
#define ERR_WATCHDOG_TIME 0x0200000D /* watchdog time outside 1..60000 */
#define ERR_UNIT 0x02000013 /* unit below 0.001 */
#define ERR_ARC_PRECISION 0x02000014 /* negative arc precision */
#define ERR_ELLIPSE_RATIO 0x02000016 /* ellipse ratio not above 0.0001 */
#define ERR_AXIS_TWICE 0x02000017 /* an axis given twice in one call */
#define ERR_BACKLASH 0x02000018 /* negative backlash */
#define ERR_PARAM 0x02000019 /* parameter out of range (also: more than 10 parameters of one kind in a command node, recorded under 0x0000030B) */
#define ERR_ARC_UNITS 0x0200001A /* the two arc axes have units differing by more than 0.0001 */
#define ERR_MODE_CONFLICT 0x0200001B /* the axis's mode forbids the command */
#define ERR_ISR_IN_LIST 0x0200001C /* an interrupt enable while the card's list is running */
#define ERR_AXIS_BUSY 0x0200001E /* the axis is not free for a move */
#define ERR_LIST_STATE 0x02000020 /* OPEN_LIST, CLOSE_LIST or ADD_LIST in the wrong command-list state */
#define ERR_LOOKAHEAD_STATE 0x02000021 /* START_LOOKAHEAD or END_LOOKAHEAD in the wrong state */
#define ERR_LOOKAHEAD_ONLY 0x02000022 /* a lookahead-only setting outside lookahead */
#define ERR_LOOKAHEAD_MOTION 0x02000023 /* a motion that lookahead does not take */

#ifdef __cplusplus
}
#endif
