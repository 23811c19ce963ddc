// The exported functions of libKVT6430: start-up, axis settings, moves, stops and lists, status and I/O, services.
#pragma once

/* KVT_API marks an exported function: visible from the shared library while it is built, plain for
   its users. KVT_CALL is the calling convention of the exports: the platform's default one. */
#if defined(KVT_BUILDING_LIBRARY) && defined(__GNUC__)
#define KVT_API __attribute__((visibility("default")))
#else
#define KVT_API
#endif
#define KVT_CALL

/* Axis arguments (ch, ch1..ch4, slave, master) are logical axis numbers 1..get_max_axe(); cardno is
   a card number 1..get_board_num(). Distances, positions and axis speeds are in user units, path
   (vector) speeds in pulses per second. Out-parameters are written before the call returns. Unless
   stated otherwise a function returns 0 when it took the call and -1 when it refused it; the
   reason is then recorded (get_last_err, get_err). */

#ifdef __cplusplus
extern "C" {
#endif

/* The user interrupt routine: called without arguments on the library's worker thread. */
typedef void (*KVT_ISR_ROUTINE)(void);

/* Board detection and start-up. */
KVT_API int KVT_CALL auto_set(void);
KVT_API int KVT_CALL init_board(void);
KVT_API int KVT_CALL get_max_axe(void);
KVT_API int KVT_CALL get_board_num(void);
KVT_API int KVT_CALL get_axe(int board);

/* Pulse output, direction and input signals. */
KVT_API int KVT_CALL set_outmode(int ch, int mode, int outlogic);
KVT_API int KVT_CALL set_dir(int ch, int dir);
KVT_API int KVT_CALL enable_sd(int ch, int flag);
KVT_API int KVT_CALL enable_el(int ch, int flag);
KVT_API int KVT_CALL enable_org(int ch, int flag);
KVT_API int KVT_CALL enable_alm(int ch, int flag);
KVT_API int KVT_CALL set_sd_logic(int ch, int flag);
KVT_API int KVT_CALL set_el_logic(int ch, int flag);
KVT_API int KVT_CALL set_org_logic(int ch, int flag);
KVT_API int KVT_CALL set_alm_logic(int ch, int flag);
KVT_API int KVT_CALL set_home_mode(int ch, int home_mode);

/* Speeds, profiles, lookahead settings and on-the-fly changes (get_conspeed and
   get_vector_conspeed answer -1.0 when refused). */
KVT_API int KVT_CALL set_maxspeed(int ch, double speed);
KVT_API int KVT_CALL set_conspeed(int ch, double speed);
KVT_API int KVT_CALL set_profile(int ch, double ls, double hs, double accel);
KVT_API double KVT_CALL get_conspeed(int ch);
KVT_API int KVT_CALL get_profile(int ch, double *ls, double *hs, double *accel);
KVT_API int KVT_CALL set_vector_conspeed(double conspeed);
KVT_API int KVT_CALL set_vector_profile(double vl, double vh, double ad);
KVT_API double KVT_CALL get_vector_conspeed(void);
KVT_API int KVT_CALL get_vector_profile(double *ls, double *hs, double *accel);
KVT_API int KVT_CALL c_set_vector_profile(double vl, double vh, double ad);
KVT_API int KVT_CALL c_set_max_accel(double ad);
KVT_API int KVT_CALL c_set_curve_vertex(int nmode);
KVT_API int KVT_CALL c_set_multiple(double mul);
KVT_API int KVT_CALL change_speed(int ch, double speed);

/* Units and encoder. */
KVT_API int KVT_CALL set_unit_flag(int flag);
KVT_API int KVT_CALL set_unit(int ch, double unit);
KVT_API int KVT_CALL get_unit(int ch, double *unit);
KVT_API int KVT_CALL set_steps_pr(int ch, int rd);
KVT_API int KVT_CALL set_enc_thread(int ch, int rd);
KVT_API int KVT_CALL set_encoder_mode(int ch, int mode, int multip, int count_unit);

/* Backlash compensation. */
KVT_API int KVT_CALL set_backlash(int ch, double backlash);
KVT_API int KVT_CALL start_backlash(int ch);
KVT_API int KVT_CALL end_backlash(int ch);

/* Ramp shapes and arc settings (set_ramp reads num pairs of ad and vr, at most 10). */
KVT_API int KVT_CALL set_s_curve(int ch, int mode);
KVT_API int KVT_CALL set_s_section(int ch, double accel_sec, double decel_sec);
KVT_API int KVT_CALL set_ramp(int ch, double *ad, double *vr, int num);
KVT_API int KVT_CALL set_arc_precision(double precision);
KVT_API int KVT_CALL set_ellipse_ratio(double ratio);

/* Command mode of the command list. */
KVT_API int KVT_CALL set_cmd_mode(int mode);

/* Point moves: relative distances, con_ at the constant speed, fast_ with the profile. */
KVT_API int KVT_CALL con_pmove(int ch, double step);
KVT_API int KVT_CALL fast_pmove(int ch, double step);
KVT_API int KVT_CALL con_pmove2(int ch1, double step1, int ch2, double step2);
KVT_API int KVT_CALL fast_pmove2(int ch1, double step1, int ch2, double step2);
KVT_API int KVT_CALL con_pmove3(int ch1, double step1, int ch2, double step2, int ch3, double step3);
KVT_API int KVT_CALL fast_pmove3(int ch1, double step1, int ch2, double step2, int ch3, double step3);
KVT_API int KVT_CALL con_pmove4(int ch1, double step1, int ch2, double step2, int ch3, double step3,
                                int ch4, double step4);
KVT_API int KVT_CALL fast_pmove4(int ch1, double step1, int ch2, double step2, int ch3, double step3,
                                 int ch4, double step4);

/* Velocity moves: run until stopped; dir is +1 or -1. */
KVT_API int KVT_CALL con_vmove(int ch, int dir);
KVT_API int KVT_CALL fast_vmove(int ch, int dir);
KVT_API int KVT_CALL con_vmove2(int ch1, int dir1, int ch2, int dir2);
KVT_API int KVT_CALL fast_vmove2(int ch1, int dir1, int ch2, int dir2);
KVT_API int KVT_CALL con_vmove3(int ch1, int dir1, int ch2, int dir2, int ch3, int dir3);
KVT_API int KVT_CALL fast_vmove3(int ch1, int dir1, int ch2, int dir2, int ch3, int dir3);
KVT_API int KVT_CALL con_vmove4(int ch1, int dir1, int ch2, int dir2, int ch3, int dir3, int ch4, int dir4);
KVT_API int KVT_CALL fast_vmove4(int ch1, int dir1, int ch2, int dir2, int ch3, int dir3, int ch4, int dir4);

/* Homing moves. */
KVT_API int KVT_CALL con_hmove(int ch, int dir);
KVT_API int KVT_CALL fast_hmove(int ch, int dir);
KVT_API int KVT_CALL con_hmove2(int ch1, int dir1, int ch2, int dir2);
KVT_API int KVT_CALL fast_hmove2(int ch1, int dir1, int ch2, int dir2);
KVT_API int KVT_CALL con_hmove3(int ch1, int dir1, int ch2, int dir2, int ch3, int dir3);
KVT_API int KVT_CALL fast_hmove3(int ch1, int dir1, int ch2, int dir2, int ch3, int dir3);
KVT_API int KVT_CALL con_hmove4(int ch1, int dir1, int ch2, int dir2, int ch3, int dir3, int ch4, int dir4);
KVT_API int KVT_CALL fast_hmove4(int ch1, int dir1, int ch2, int dir2, int ch3, int dir3, int ch4, int dir4);

/* Linear interpolation: relative distances, path speed of the vector settings. */
KVT_API int KVT_CALL con_line2(int ch1, double pos1, int ch2, double pos2);
KVT_API int KVT_CALL fast_line2(int ch1, double pos1, int ch2, double pos2);
KVT_API int KVT_CALL con_line3(int ch1, double pos1, int ch2, double pos2, int ch3, double pos3);
KVT_API int KVT_CALL fast_line3(int ch1, double pos1, int ch2, double pos2, int ch3, double pos3);
KVT_API int KVT_CALL con_line4(int ch1, double pos1, int ch2, double pos2, int ch3, double pos3,
                               int ch4, double pos4);
KVT_API int KVT_CALL fast_line4(int ch1, double pos1, int ch2, double pos2, int ch3, double pos3,
                                int ch4, double pos4);

/* Arcs: by centre (relative to the start, angle in degrees, positive clockwise) and by end point. */
KVT_API int KVT_CALL arc_center(int ch1, int ch2, double cen1, double cen2, double angle);
KVT_API int KVT_CALL fast_arc_center(int ch1, int ch2, double cen1, double cen2, double angle);
KVT_API int KVT_CALL arc_final(int ch1, int ch2, int dir, double fx, double fy, double r);

/* Position presets. */
KVT_API int KVT_CALL set_abs_pos(int ch, double pos);
KVT_API int KVT_CALL reset_pos(int ch);

/* Moves that are accepted and do nothing (they return 0). */
KVT_API int KVT_CALL con_pmove_to(int ch, double pos);
KVT_API int KVT_CALL fast_pmove_to(int ch, double pos);
KVT_API int KVT_CALL con_linen_to(int num, int *chs, double *pos);
KVT_API int KVT_CALL fast_linen_to(int num, int *chs, double *pos);
KVT_API int KVT_CALL helical_move(int ch1, int ch2, int ch3, double cen1, double cen2, double angle, double pos3);
KVT_API int KVT_CALL change_pos(int ch, double pos);

/* Axis stops, pause and resume (not for axes of a running list). */
KVT_API int KVT_CALL sudden_stop(int ch);
KVT_API int KVT_CALL sudden_stop2(int ch1, int ch2);
KVT_API int KVT_CALL sudden_stop3(int ch1, int ch2, int ch3);
KVT_API int KVT_CALL sudden_stop4(int ch1, int ch2, int ch3, int ch4);
KVT_API int KVT_CALL decel_stop(int ch);
KVT_API int KVT_CALL decel_stop2(int ch1, int ch2);
KVT_API int KVT_CALL decel_stop3(int ch1, int ch2, int ch3);
KVT_API int KVT_CALL decel_stop4(int ch1, int ch2, int ch3, int ch4);
KVT_API int KVT_CALL move_pause(int ch);
KVT_API int KVT_CALL move_resume(int ch);

/* Stop, pause and resume of the running command list. */
KVT_API int KVT_CALL sudden_stop_list(void);
KVT_API int KVT_CALL decel_stop_list(void);
KVT_API int KVT_CALL move_pause_list(void);
KVT_API int KVT_CALL move_resume_list(void);

/* Dwell and list structure (delay_time counts timer ticks of about 1 ms, inside a list only). */
KVT_API int KVT_CALL delay_time(int time);
KVT_API int KVT_CALL open_list(void);
KVT_API int KVT_CALL close_list(void);
KVT_API int KVT_CALL add_list(void);
KVT_API int KVT_CALL start_lookahead(void);
KVT_API int KVT_CALL end_lookahead(void);

/* Axis queries (when refused: get_cur_dir -2; check_limit, check_home, check_SD, check_alarm and
   check_softlimit -3; get_rate -1.0). */
KVT_API int KVT_CALL get_abs_pos(int ch, double *abs_pos);
KVT_API int KVT_CALL get_rel_pos(int ch, double *rel_pos);
KVT_API int KVT_CALL get_cur_dir(int ch);
KVT_API int KVT_CALL check_status(int ch);
KVT_API int KVT_CALL check_limit(int ch);
KVT_API int KVT_CALL check_home(int ch);
KVT_API int KVT_CALL check_SD(int ch);
KVT_API int KVT_CALL check_alarm(int ch);
KVT_API int KVT_CALL check_done(int ch);
KVT_API int KVT_CALL check_softlimit(int ch);
KVT_API double KVT_CALL get_rate(int ch);
KVT_API int KVT_CALL get_encoder(int ch, long *en_pos);
KVT_API int KVT_CALL get_done_source(int ch, long *src);
KVT_API int KVT_CALL get_locked_flag(int ch);
KVT_API int KVT_CALL get_locked_encoder(int ch, int num, int *enc);

/* Position compare output and encoder latch. */
KVT_API int KVT_CALL enable_io_pos(int ch, int flag);
KVT_API int KVT_CALL set_io_pos(int ch, int open_pos, int close_pos);
KVT_API int KVT_CALL set_poscmp_source(int ch, int mode);
KVT_API int KVT_CALL enable_lock_enc(int ch, int flag);
KVT_API int KVT_CALL reset_locked_flag(int ch);

/* Fill state of the command list, the driver queue, the card FIFO and the dwell. */
KVT_API int KVT_CALL check_cmdbuf_status(void);
KVT_API int KVT_CALL check_drvbuf_status(void);
KVT_API int KVT_CALL check_fifo_status(void);
KVT_API int KVT_CALL check_delay_status(void);

/* Card inputs and outputs (inputs read 1 when active). */
KVT_API int KVT_CALL checkin_byte(int cardno);
KVT_API int KVT_CALL checkin_bit(int cardno, int bitno);
KVT_API int KVT_CALL check_sfr(int cardno);
KVT_API int KVT_CALL check_sfr_bit(int cardno, int bitno);
KVT_API int KVT_CALL outport_byte(int cardno, int bytedata);
KVT_API int KVT_CALL outport_bit(int cardno, int bitno, int status);

/* Host I/O ports and the card's switch number. */
KVT_API int KVT_CALL Outport(int portid, unsigned char byte);
KVT_API int KVT_CALL Inport(int portid);
KVT_API int KVT_CALL check_IC(int cardno);

/* Watchdog of a card (time 1..60000). */
KVT_API int KVT_CALL set_watchdog_time(int cardno, int time);
KVT_API int KVT_CALL reset_watchdog(int cardno);
KVT_API int KVT_CALL start_watchdog(int cardno);
KVT_API int KVT_CALL stop_watchdog(int cardno);
KVT_API int KVT_CALL get_watchdog_status(int cardno);

/* Card 1's command counter. */
KVT_API int KVT_CALL get_cmd_counter(void);
KVT_API int KVT_CALL set_cmd_counter(int counter);
KVT_API int KVT_CALL reset_cmd_counter(void);

/* Versions of the library, the kernel driver and a card. */
KVT_API int KVT_CALL get_lib_ver(long *major, long *minor1, long *minor2);
KVT_API int KVT_CALL get_sys_ver(long *major, long *minor1, long *minor2);
KVT_API int KVT_CALL get_card_ver(long cardno, long *type, long *major, long *minor1, long *minor2);

/* Recorded errors (index 1 is the latest). */
KVT_API int KVT_CALL get_err(int index, int *data);
KVT_API int KVT_CALL reset_err(void);
KVT_API int KVT_CALL get_last_err(void);

/* Debug variables (index 1..10). */
KVT_API int KVT_CALL get_debug_ivar(int index, int *value);
KVT_API int KVT_CALL get_debug_dbvar(int index, double *value);

/* Register access and settings that are accepted and do nothing (they return 0). */
KVT_API int KVT_CALL write_reg(int ch, int reg, int value);
KVT_API int KVT_CALL read_reg(int ch, int reg, int *value);
KVT_API int KVT_CALL write_card_reg(int cardno, int reg, int value);
KVT_API int KVT_CALL read_card_reg(int cardno, int reg, int *value);
KVT_API int KVT_CALL set_getpos_mode(int ch, int mode);
KVT_API int KVT_CALL get_sys_var(int index, int *value);

/* Electronic gear and handwheel following. */
KVT_API int KVT_CALL enable_gear(int slave, int master, double ratio, int mode);
KVT_API int KVT_CALL enable_handwheel(long ch, int mul, int mode);

/* Soft limits, position-error limit and in-position correction (encoder channels 1 and 2). */
KVT_API int KVT_CALL enable_softlimit(long ch, int mode);
KVT_API int KVT_CALL set_softlimit(int ch, int source, int action);
KVT_API int KVT_CALL set_softlimit_data(int ch, double nel, double pel);
KVT_API int KVT_CALL set_poserr_limit(int ch, double limit, int type);
KVT_API int KVT_CALL get_poserr_limit(int ch, double *limit);
KVT_API int KVT_CALL enable_poserr_limit(int ch, int mode);
KVT_API int KVT_CALL enable_input_mode(int ch, int mode);
KVT_API int KVT_CALL set_im_deadband(int ch, double db);

/* Card interrupts and the user routine (set_isr_factor takes an axis number). */
KVT_API int KVT_CALL enable_isr(int cardno, int mode);
KVT_API int KVT_CALL set_isr_routine(KVT_ISR_ROUTINE MyIsr);
KVT_API int KVT_CALL set_isr_factor(int cardno, int factor);
KVT_API int KVT_CALL get_isr_event(int ch, int *event);
KVT_API int KVT_CALL check_timer_num(int *count);

/* Tangential (knife) axis following, on axis 3. */
KVT_API int KVT_CALL set_tan_flag(int flag);
KVT_API int KVT_CALL set_tan_initpos(double degree, int flag);
KVT_API int KVT_CALL set_tan_tune(double degree);
KVT_API int KVT_CALL set_tan_stopangle(double stopagl, double liftagl, int nFlag);
KVT_API int KVT_CALL set_tan_io(int cardno, int bitno, int time);
KVT_API int KVT_CALL set_tan_map(double pulseperdeg);
KVT_API int KVT_CALL set_tan_axis(int ch, int dir);
KVT_API int KVT_CALL set_tan_profile(double vl, double vh, double ad);
KVT_API int KVT_CALL get_tan_lastpos(double *degree);

/* PWM output of a card. */
KVT_API int KVT_CALL enable_pwm(int cardno, int en);
KVT_API int KVT_CALL set_pwm_freq(int cardno, double freq);
KVT_API int KVT_CALL set_pwm_ratio(int cardno, double ratio);

#ifdef __cplusplus
}  // extern "C"

/* Changes the acceleration of the axis's running move. It has C++ linkage only, so C code cannot
   call it. */
KVT_API int KVT_CALL change_accel(int ch, double accel);
#endif
