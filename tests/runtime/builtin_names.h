// builtin_names.h: the registration check's two lists. The first is every built-in name the
// engine registers, by registration group (the camera rows come before the groups, from module
// initialisation), each as "name count" with the count as registered (-1: any number); rows
// marked "v2" exist only in games whose header major version is 2 or more. The second names
// the built-ins of work still to come, by what brings them: none of them may be registered
// yet. A change that adds built-ins moves their names from the second list into the first.
#pragma once

// One registration group as plain text. Both members point to string literals, which live for the
// whole program, so nothing here is owned or freed and the struct can be used in a constexpr
// table. The compiler checks nothing inside the text: a misspelt name or a wrong count still
// builds, and shows only when the rows are compared with what is registered.
struct SBuiltinNameGroup
{
    // Label of the group, not part of any built-in's name. Apart from "(module init)", which holds
    // the camera and view rows, the labels end in two dots, as in "Game..", so code that looks a
    // group up by label has to include them.
    const char* group;
    // Blanks separate the fields of a row, so "sprite_set_speed 3 v2" is a name, the count 3 and
    // the version mark, while "sprite_exists 1" has no third field. The texts open and close with
    // a line end, and inside them a comma is often followed by another, so a reader that splits on
    // both meets empty pieces and has to skip them. Names are not always C identifiers: "@@This@@
    // 0" and "$PRINT 1" are rows too, so a name is whatever stands before the first blank.
    const char* rows; // "name count[ v2]", separated by commas or line ends
};

// Being inline, the table is one object however many sources include this header, and its length
// follows from the initialiser, so a new group needs no size changed elsewhere. The rows are raw
// strings: a // remark placed between them would become data, and a closing parenthesis followed
// by a double quote would end the text early. Where a built-in has two spellings, each needs its
// own row, as with "draw_set_colour 1" and "draw_set_color 1". A count of -1 is a value to compare
// like the others, as in "game_end -1", not a sign that the count is unknown.
inline constexpr SBuiltinNameGroup kRegisteredBuiltins[] = {
    {"(module init)", R"(
camera_create 0, camera_create_view 4, camera_destroy 1, camera_apply 1, camera_get_active 0,
camera_get_default 0, camera_set_default 1, camera_set_view_mat 2, camera_set_proj_mat 2,
camera_set_update_script 2, camera_set_begin_script 2, camera_set_end_script 2, camera_set_view_pos 3,
camera_set_view_size 3, camera_set_view_speed 3, camera_set_view_border 3, camera_set_view_angle 2,
camera_set_view_target 2, camera_get_view_mat 1, camera_get_proj_mat 1, camera_get_update_script 1,
camera_get_begin_script 1, camera_get_end_script 1, camera_get_view_x 1, camera_get_view_y 1,
camera_get_view_width 1, camera_get_view_height 1, camera_get_view_speed_x 1,
camera_get_view_speed_y 1, camera_get_view_border_x 1, camera_get_view_border_y 1,
camera_get_view_angle 1, camera_get_view_target 1, view_get_camera 1, view_get_visible 1,
view_get_xport 1, view_get_yport 1, view_get_wport 1, view_get_hport 1, view_get_surface_id 1,
view_set_camera 2, view_set_visible 2, view_set_xport 2, view_set_yport 2, view_set_wport 2,
view_set_hport 2, view_set_surface_id 2
)"},
    {"Game..", R"(
move_random 2, place_free 2, place_empty 2, place_meeting 3, place_snapped 2, move_snap 2,
move_towards_point 3, move_contact_solid 2, move_contact_all 2, move_outside_solid 2,
move_outside_all 2, move_and_collide 5, move_bounce_solid 1, move_bounce_all 1, move_wrap 3,
motion_set 2, motion_add 2, distance_to_point 2, distance_to_object 1, path_start 4, path_end 0,
mp_linear_step 4, mp_linear_path 5, mp_linear_step_object 4, mp_linear_path_object 5,
mp_potential_settings 4, mp_potential_step 4, mp_potential_path 6, mp_potential_step_object 4,
mp_potential_path_object 6, mp_grid_create 6, mp_grid_destroy 1, mp_grid_clear_all 1,
mp_grid_clear_cell 3, mp_grid_clear_rectangle 5, mp_grid_add_cell 3, mp_grid_get_cell 3,
mp_grid_add_rectangle 5, mp_grid_add_instances 3, mp_grid_path 7, mp_grid_draw 1, mp_grid_to_ds_grid 1,
collision_point 5, collision_point_list 7, collision_rectangle 7, collision_rectangle_list 9,
collision_circle 6, collision_circle_list 8, collision_ellipse 7, collision_ellipse_list 9,
collision_line 7, collision_line_list 9, instance_find 2, instance_exists 1, instance_number 1,
instance_position 3, instance_position_list 4, instance_nearest 3, instance_furthest 3,
instance_place 3, instance_place_list 5, instance_create_depth 4, instance_create_layer 4,
instance_copy 1, instance_change 2, instance_destroy -1, position_empty 2, position_meeting 3,
position_destroy 2, position_change 4, instance_id_get 1, instance_deactivate_all 1,
instance_deactivate_object 1, instance_deactivate_region 6, instance_activate_all 0,
instance_activate_object 1, instance_activate_region 5, room_goto 1, room_goto_previous 0,
room_goto_next 0, room_previous 1, room_next 1, room_restart 0, game_end -1, game_restart 0,
game_change 2, transition_define 2, transition_exists 1, sleep 1, scheduler_resolution_set 1,
scheduler_resolution_get 0, point_in_rectangle 6, point_in_triangle 8, point_in_circle 5,
rectangle_in_rectangle 8, rectangle_in_triangle 10, rectangle_in_circle 7
)"},
    {"Math..", R"(
is_bool 1, is_real 1, is_numeric 1, is_string 1, is_array 1, is_undefined 1, is_int32 1, is_int64 1,
is_ptr 1, is_vec3 1, is_vec4 1, is_matrix 1, is_struct 1, kvAsm 1, method 2, method_get_index 1,
method_get_self 1, is_method 1, is_nan 1, is_infinity 1, typeof 1, instanceof 1, array_length 1,
array_length_1d 1, array_length_2d 2, array_height_2d 1, array_get 2, array_set 3, array_set_pre 3,
array_set_post 3, array_get_2D 2, array_set_2D 3, array_set_2D_pre 3, array_set_2D_post 3,
array_equals 2, array_create -1, array_copy 5, array_resize 2, array_push -1, array_pop 1,
array_insert -1, array_delete 3, array_sort 2, @@array_set_owner@@ 1, random 1, random_range 2,
irandom 1, irandom_range 2, random_set_seed 1, random_get_seed 0, randomize 0, randomise 0, abs 1,
round 1, floor 1, ceil 1, sign 1, frac 1, sqrt 1, sqr 1, exp 1, ln 1, log2 1, log10 1, sin 1, cos 1,
tan 1, arcsin 1, arccos 1, arctan 1, arctan2 2, dsin 1, dcos 1, dtan 1, darcsin 1, darccos 1,
darctan 1, darctan2 2, degtorad 1, radtodeg 1, power 2, logn 2, min -1, max -1, mean -1, median -1,
choose -1, clamp 3, lerp 3, real 1, bool 1, string -1, int64 1, ptr 1, string_format 3, chr 1,
ansi_char 1, ord 1, string_length 1, string_pos 2, string_pos_ext 3, string_last_pos 2,
string_last_pos_ext 3, string_copy 3, string_char_at 2, string_ord_at 2, string_byte_length 1,
string_byte_at 2, string_set_byte_at 3, string_delete 3, string_insert 3, string_lower 1,
string_upper 1, string_repeat 2, string_letters 1, string_digits 1, string_lettersdigits 1,
string_replace 3, string_replace_all 3, string_count 2, string_hash_to_newline 1, string_ext 2,
string_trim_start 1, string_trim_end 1, string_trim 1, string_starts_with 2, string_ends_with 2,
string_split -1, string_split_ext -1, string_join -1, string_join_ext -1, string_concat -1,
string_concat_ext -1, string_foreach -1, point_distance 4, point_direction 4, lengthdir_x 2,
lengthdir_y 2, point_distance_3d 6, dot_product 4, dot_product_normalised 4, dot_product_normalized 4,
dot_product_3d 6, dot_product_3d_normalised 6, dot_product_3d_normalized 6, math_set_epsilon 1,
math_get_epsilon 0, angle_difference 1, weak_ref_create 1, weak_ref_alive 1, weak_ref_any_alive -1
)"},
    {"Graphic..", R"(
sprite_get_info 1, sprite_get_uvs 2, sprite_get_texture 2, texture_get_width 1, texture_get_height 1,
texture_get_uvs 1, texture_preload 1, texture_set_priority 2, texture_global_scale 1, screen_save 1,
screen_save_part 5, draw_getpixel 2, draw_getpixel_ext 2, shader_enable_corner_id 1, draw_set_colour 1,
draw_set_color 1, draw_get_colour 0, draw_get_color 0, draw_set_alpha 1, draw_get_alpha 0,
make_colour_rgb 3, make_color_rgb 3, make_colour_hsv 3, make_color_hsv 3, merge_colour 3,
merge_color 3, colour_get_red 1, color_get_red 1, colour_get_green 1, color_get_green 1,
colour_get_blue 1, color_get_blue 1, colour_get_hue 1, color_get_hue 1, colour_get_saturation 1,
color_get_saturation 1, colour_get_value 1, color_get_value 1, draw_set_circle_precision 1,
draw_get_circle_precision 0, draw_clear 1, draw_clear_alpha 2, draw_point 2, draw_point_colour 3,
draw_point_color 3, draw_line 4, draw_line_colour 6, draw_line_color 6, draw_line_width 5,
draw_line_width_colour 7, draw_line_width_color 7, draw_arrow 5, draw_rectangle 5,
draw_rectangle_colour 9, draw_rectangle_color 9, draw_roundrect 5, draw_roundrect_ext 5,
draw_roundrect_colour 7, draw_roundrect_color 7, draw_roundrect_colour_ext 7,
draw_roundrect_color_ext 7, draw_ellipse 5, draw_ellipse_colour 7, draw_ellipse_color 7, draw_circle 4,
draw_circle_colour 6, draw_circle_color 6, draw_triangle 7, draw_triangle_colour 10,
draw_triangle_color 10, draw_button 5, draw_healthbar 11, draw_primitive_begin 1,
draw_primitive_begin_texture 2, draw_vertex 2, draw_vertex_colour 4, draw_vertex_color 4,
draw_vertex_texture 4, draw_vertex_texture_colour 6, draw_vertex_texture_color 6, draw_primitive_end 0,
font_get_texture 1, font_get_uvs 2, font_cache_glyph 2, font_get_info 1, draw_set_font 1,
draw_get_font 0, draw_set_halign 1, draw_get_halign 0, draw_set_valign 1, draw_get_valign 0,
string_width 1, string_height 1, string_width_ext 3, string_height_ext 3, draw_text 3, draw_text_ext 5,
draw_text_colour 8, draw_text_color 8, draw_text_ext_colour 10, draw_text_ext_color 10,
draw_text_transformed 6, draw_text_ext_transformed 8, draw_text_transformed_colour 11,
draw_text_transformed_color 11, draw_text_ext_transformed_colour 13,
draw_text_ext_transformed_color 13, draw_self 0, draw_sprite 4, draw_sprite_ext 9,
draw_sprite_general 16, draw_sprite_part 8, draw_sprite_part_ext 12, draw_sprite_pos 11,
draw_sprite_stretched 6, draw_sprite_stretched_ext 8, draw_sprite_tiled 4, draw_sprite_tiled_ext 8,
surface_create 2, surface_create_ext 3, surface_resize 3, surface_free 1, surface_exists 1,
surface_get_width 1, surface_get_height 1, surface_get_texture 1, surface_get_target 0,
surface_get_target_ext 1, surface_set_target 1, surface_set_target_ext 2, surface_reset_target 0,
surface_depth_disable 1, surface_get_depth_disable 0, surface_getpixel 3, surface_getpixel_ext 3,
surface_save 2, surface_save_part 6, surface_copy 4, surface_copy_part 8, draw_surface 3,
draw_surface_ext 8, draw_surface_stretched 5, draw_surface_stretched_ext 7, draw_surface_part 7,
draw_surface_part_ext 11, draw_surface_general 15, draw_surface_tiled 3, draw_surface_tiled_ext 7,
draw_enable_drawevent 1, window_set_caption 1, window_get_caption 0, window_set_colour 1,
window_set_color 1, window_get_colour 0, window_get_color 0, window_set_cursor 1, window_get_cursor 0,
window_set_visible 1, window_get_visible 0, window_set_showborder 1, window_set_showicons 1,
window_set_stayontop 1, window_set_sizeable 1, window_get_showborder 0, window_get_showicons 0,
window_get_stayontop 0, window_get_sizeable 0, window_set_fullscreen 1, window_get_fullscreen 0,
window_enable_borderless_fullscreen 1, window_get_borderless_fullscreen 0, window_set_min_width 1,
window_set_max_width 1, window_set_min_height 1, window_set_max_height 1, window_set_position 2,
window_set_size 2, window_set_rectangle 4, window_center 0, window_default 0, window_get_x 0,
window_get_y 0, window_get_width 0, window_get_height 0, window_get_visible_rects 4,
window_mouse_get_x 0, window_mouse_get_y 0, window_mouse_set 2, window_view_mouse_get_x 1,
window_view_mouse_get_y 1, window_view_mouse_set 3, window_views_mouse_get_x 0,
window_views_mouse_get_y 0, window_views_mouse_set 2, display_get_width 0, display_get_height 0,
display_get_frequency 0, display_get_orientation 0, display_reset 1, display_mouse_get_x 0,
display_mouse_get_y 0, display_mouse_set 2, display_set_sleep_margin 1, display_get_sleep_margin 0,
display_set_timing_method 1, display_get_timing_method 0, display_set_ui_visibility 1,
display_set_windows_alternate_sync 1, tileset_get_uvs 1, tileset_get_texture 1
)"},
    {"File..", R"(
file_bin_open 2, file_bin_rewrite 1, file_bin_close 1, file_bin_position 1, file_bin_size 1,
file_bin_seek 2, file_bin_read_byte 1, file_bin_write_byte 2, file_text_open_from_string 1,
file_text_open_read 1, file_text_open_write 1, file_text_open_append 1, file_text_close 1,
file_text_read_string 1, file_text_read_real 1, file_text_readln 1, file_text_eof 1, file_text_eoln 1,
file_text_write_string 2, file_text_write_real 2, file_text_writeln 1, file_exists 1, file_delete 1,
file_rename 2, file_copy 2, directory_exists 1, directory_create 1, directory_destroy 1,
file_find_first 2, file_find_next 0, file_find_close 0, file_attributes 2, filename_name 1,
filename_path 1, filename_dir 1, filename_drive 1, filename_ext 1, filename_change_ext 2,
parameter_count 0, parameter_string 1, environment_get_variable 1, ini_open_from_string 1, ini_open 1,
ini_close 0, ini_read_string 3, ini_read_real 3, ini_write_string 3, ini_write_real 3,
ini_key_exists 2, ini_section_exists 1, ini_key_delete 2, ini_section_delete 1, http_post_string 2,
http_get 1, http_get_file 2, http_request 4, http_get_request_crossorigin 0,
http_set_request_crossorigin 1, json_encode 1, json_decode 1, json_stringify 1, json_parse 1,
zip_unzip 2, load_csv 1
)"},
    {"Resource..", R"(
sprite_exists 1, sprite_get_name 1, sprite_get_number 1, sprite_get_width 1, sprite_get_height 1,
sprite_get_xoffset 1, sprite_get_yoffset 1, sprite_get_bbox_mode 1, sprite_get_bbox_left 1,
sprite_get_bbox_top 1, sprite_get_bbox_right 1, sprite_get_bbox_bottom 1, sprite_get_tpe 2,
sprite_set_cache_size 2, sprite_set_cache_size_ext 3, sprite_add 6, sprite_replace 7,
sprite_create_from_surface 9, sprite_add_from_surface 8, sprite_duplicate 1, sprite_assign 2,
sprite_merge 2, sprite_delete 1, sprite_save 3, sprite_save_strip 2, sprite_set_offset 3,
sprite_set_bbox_mode 2, sprite_set_bbox 5, sprite_collision_mask 9, sprite_set_alpha_from_sprite 2,
sprite_set_speed 3 v2, sprite_get_speed_type 1 v2, sprite_get_speed 1 v2, sprite_prefetch 1,
sprite_prefetch_multi 1, sprite_flush 1, sprite_flush_multi 1, sprite_get_nineslice 1,
sprite_set_nineslice 2, sprite_nineslice_create 0, texture_prefetch 1 v2, texture_flush 1 v2,
texture_is_ready 1 v2, texturegroup_get_textures 1 v2, texturegroup_get_sprites 1 v2,
texturegroup_get_fonts 1 v2, texturegroup_get_tilesets 1 v2, texturegroup_load -1 v2,
texturegroup_unload 1 v2, texturegroup_get_status 1 v2, texturegroup_set_mode -1 v2,
texture_debug_messages 1 v2, font_exists 1, font_get_name 1, font_get_fontname 1, font_get_size 1,
font_get_bold 1, font_get_italic 1, font_get_first 1, font_get_last 1, font_add_enable_aa 1,
font_add_get_enable_aa 0, font_add 6, font_add_sprite 4, font_add_sprite_ext 4, font_replace_sprite 5,
font_replace_sprite_ext 5, font_delete 1, font_set_cache_size 2, script_exists 1, script_get_name 1,
script_execute -1, script_execute_ext -1, path_exists 1, path_get_name 1, path_get_length 1,
path_get_kind 1, path_get_closed 1, path_get_precision 1, path_get_number 1, path_get_point_x 2,
path_get_point_y 2, path_get_point_speed 2, path_get_x 2, path_get_y 2, path_get_speed 2,
path_set_kind 2, path_set_closed 2, path_set_precision 2, path_add 0, path_duplicate 1, path_assign 2,
path_append 2, path_delete 1, path_add_point 4, path_insert_point 5, path_change_point 5,
path_delete_point 2, path_clear_points 1, path_reverse 1, path_mirror 1, path_flip 1, path_rotate 2,
path_rescale 3, path_shift 3, draw_path 4, timeline_exists 1, timeline_get_name 1, timeline_add 0,
timeline_delete 1, timeline_clear 1, timeline_moment_clear 2, timeline_moment_add_script 3,
timeline_moment_add 3, timeline_size 1, timeline_max_moment 1, object_exists 1, object_get_name 1,
object_get_sprite 1,
object_get_mask 1, object_get_parent 1, object_get_solid 1, object_get_visible 1,
object_get_persistent 1, object_get_physics 1, object_is_ancestor 2, object_set_sprite 2,
object_set_mask 2, object_set_solid 2, object_set_visible 2, object_set_persistent 2,
object_set_parent 2, object_add 0, object_delete 1, object_event_clear 3, object_event_add 4,
room_exists 1, room_get_name 1, room_set_width 2, room_set_height 2, room_set_caption 2,
room_set_persistent 2, room_set_background_colour 3, room_set_background_color 3,
room_set_view_enabled 2, room_set_viewport 7 v2, room_get_viewport 2 v2, room_get_camera 2 v2,
room_set_camera 3 v2, room_add 0, room_duplicate 1, room_assign 2, room_instance_add 4,
room_instance_clear 1, asset_get_index 1, asset_get_type 1, asset_add_tags 2, asset_remove_tags 2,
asset_has_tags 2, asset_has_any_tag 2, asset_clear_tags 1, asset_get_tags 1, tag_get_asset_ids 2,
tag_get_assets 1
)"},
    {"Interaction..", R"(
show_message 1, show_question 1, show_error 2, show_info 0, load_info 1, highscore_clear 0,
highscore_add 2, highscore_value 1, highscore_name 1, draw_highscore 4, get_integer 2, get_string 2,
get_open_filename 2, get_save_filename 2, get_open_filename_ext 4, get_save_filename_ext 4,
keyboard_get_numlock 0, keyboard_set_numlock 1, keyboard_key_press 1, keyboard_key_release 1,
keyboard_set_map 2, keyboard_get_map 1, keyboard_unset_map 0, keyboard_check 1,
keyboard_check_pressed 1, keyboard_check_released 1, keyboard_check_direct 1, mouse_check_button 1,
mouse_check_button_pressed 1, mouse_check_button_released 1, mouse_wheel_up 0, mouse_wheel_down 0,
keyboard_virtual_show 4 v2, keyboard_virtual_hide 0 v2, keyboard_virtual_status 0 v2,
keyboard_virtual_height 0 v2, keyboard_clear 1, mouse_clear 1, io_clear 0,
device_mouse_dbclick_enable 0, browser_input_capture 1
)"},
    {"3D..", R"(
matrix_get 1, matrix_set 2, matrix_build_identity 0, matrix_build 9, matrix_build_lookat 9,
matrix_build_projection_ortho 4, matrix_build_projection_perspective 4,
matrix_build_projection_perspective_fov 4, matrix_multiply 2, matrix_transform_vertex 4,
draw_texture_flush 0, draw_flush 0, matrix_stack_push 0, matrix_stack_pop 0, matrix_stack_set 1,
matrix_stack_clear 0, matrix_stack_top 0, matrix_stack_is_empty 0, gpu_set_blendenable 1,
gpu_set_ztestenable 1, gpu_set_zfunc 1, gpu_set_zwriteenable 1, gpu_set_fog -1, gpu_set_cullmode 1,
gpu_set_blendmode 1, gpu_set_blendmode_ext -1, gpu_set_blendmode_ext_sepalpha -1,
gpu_set_colorwriteenable -1, gpu_set_colourwriteenable -1, gpu_set_alphatestenable 1,
gpu_set_alphatestref 1, gpu_set_texfilter 1, gpu_set_texfilter_ext 2, gpu_set_texrepeat 1,
gpu_set_texrepeat_ext 2, gpu_set_tex_filter 1, gpu_set_tex_filter_ext 2, gpu_set_tex_repeat 1,
gpu_set_tex_repeat_ext 2, gpu_set_tex_mip_filter 1, gpu_set_tex_mip_filter_ext 2,
gpu_set_tex_mip_bias 1, gpu_set_tex_mip_bias_ext 2, gpu_set_tex_min_mip 1, gpu_set_tex_min_mip_ext 2,
gpu_set_tex_max_mip 1, gpu_set_tex_max_mip_ext 2, gpu_set_tex_max_aniso 1, gpu_set_tex_max_aniso_ext 2,
gpu_set_tex_mip_enable 1, gpu_set_tex_mip_enable_ext 2, gpu_get_blendenable 0, gpu_get_ztestenable 0,
gpu_get_zfunc 0, gpu_get_zwriteenable 0, gpu_get_fog 0, gpu_get_cullmode 0, gpu_get_blendmode 0,
gpu_get_blendmode_ext 0, gpu_get_blendmode_ext_sepalpha 0, gpu_get_blendmode_src 0,
gpu_get_blendmode_dest 0, gpu_get_blendmode_srcalpha 0, gpu_get_blendmode_destalpha 0,
gpu_get_colorwriteenable 0, gpu_get_colourwriteenable 0, gpu_get_alphatestenable 0,
gpu_get_alphatestref 0, gpu_get_texfilter 0, gpu_get_texfilter_ext 1, gpu_get_texrepeat 0,
gpu_get_texrepeat_ext 1, gpu_get_tex_filter 0, gpu_get_tex_filter_ext 1, gpu_get_tex_repeat 0,
gpu_get_tex_repeat_ext 1, gpu_get_tex_mip_filter 0, gpu_get_tex_mip_filter_ext 1,
gpu_get_tex_mip_bias 0, gpu_get_tex_mip_bias_ext 1, gpu_get_tex_min_mip 0, gpu_get_tex_min_mip_ext 1,
gpu_get_tex_max_mip 0, gpu_get_tex_max_mip_ext 1, gpu_get_tex_max_aniso 1, gpu_get_tex_max_aniso_ext 2,
gpu_get_tex_mip_enable 0, gpu_get_tex_mip_enable_ext 1, gpu_push_state 0, gpu_pop_state 0,
gpu_get_state 0, gpu_set_state 1, draw_light_define_ambient 1, draw_light_define_direction 5,
draw_light_define_point 6, draw_light_enable 2, draw_set_lighting 1, draw_light_get_ambient 0,
draw_light_get 1, draw_get_lighting 0
)"},
    {"Misc..", R"(
event_inherited 0, event_perform 2, event_perform_async 2, event_user 1, event_perform_object 3,
external_define -1, external_call -1, external_free 1, window_handle 0, window_device 0,
show_debug_message 1, show_debug_overlay 1, debug_event -1, debug_get_callstack 0,
gif_add_surface 3 v2, gif_save 2 v2, gif_save_buffer 1 v2, gif_open -1 v2, alarm_set 2, alarm_get 1,
variable_global_exists 1, variable_global_get 1, variable_global_set 2, variable_instance_exists 2,
variable_struct_exists 2, variable_instance_get 2, variable_struct_get 2, variable_instance_set 3,
variable_struct_set 3, variable_struct_set_pre 3, variable_struct_set_post 3,
variable_instance_get_names 1, variable_struct_get_names 1, variable_instance_names_count 1,
variable_struct_names_count 1, variable_struct_remove 2, gc_collect 0 v2, gc_enable 1 v2,
gc_is_enabled 0 v2, gc_target_frame_time 1 v2, gc_get_target_frame_time 1 v2, gc_get_stats 0 v2,
clipboard_has_text 0, clipboard_set_text 1, clipboard_get_text 0, date_current_datetime 0,
date_create_datetime 6, date_valid_datetime 6, date_date_of 1, date_time_of 1, date_get_year 1,
date_get_month 1, date_get_week 1, date_get_day 1, date_get_hour 1, date_get_minute 1,
date_get_second 1, date_get_weekday 1, date_get_day_of_year 1, date_get_hour_of_year 1,
date_get_minute_of_year 1, date_get_second_of_year 1, date_inc_year 2, date_inc_month 2,
date_inc_week 2, date_inc_day 2, date_inc_hour 2, date_inc_minute 2, date_inc_second 2,
date_year_span 2, date_month_span 2, date_week_span 2, date_day_span 2, date_hour_span 2,
date_minute_span 2, date_second_span 2, date_compare_datetime 2, date_compare_date 2,
date_compare_time 2, date_date_string 1, date_datetime_string 1, date_time_string 1,
date_days_in_month 1, date_days_in_year 1, date_leap_year 1, date_is_today 1, date_set_timezone 1,
date_get_timezone 0, game_set_speed 2, game_get_speed 2, extension_exists 1, extension_get_version 1,
extension_get_options 1, extension_get_option_count 1, extension_get_option_names 1,
extension_get_option_value 2
)"},
    {"Time..", R"(
time_source_create -1, time_source_destroy -1, time_source_start 1, time_source_stop 1,
time_source_pause 1, time_source_resume 1, time_source_reset 1, time_source_reconfigure -1,
time_source_get_period 1, time_source_get_reps_completed 1, time_source_get_reps_remaining 1,
time_source_get_units 1, time_source_get_time_remaining 1, time_source_get_state 1,
time_source_get_parent 1, time_source_get_children 1, time_source_exists 1, time_seconds_to_bpm 1,
time_bpm_to_seconds 1, call_later -1, call_cancel 1
)"},
    {"DS..", R"(
ds_set_precision 1, ds_exists 2, ds_stack_create 0, ds_stack_destroy 1, ds_stack_clear 1,
ds_stack_copy 2, ds_stack_size 1, ds_stack_empty 1, ds_stack_push -1, ds_stack_pop 1, ds_stack_top 1,
ds_stack_write 1, ds_stack_read 2, ds_queue_create 0, ds_queue_destroy 1, ds_queue_clear 1,
ds_queue_copy 2, ds_queue_size 1, ds_queue_empty 1, ds_queue_enqueue -1, ds_queue_dequeue 1,
ds_queue_head 1, ds_queue_tail 1, ds_queue_write 1, ds_queue_read 2, ds_list_create 0,
ds_list_destroy 1, ds_list_clear 1, ds_list_copy 2, ds_list_size 1, ds_list_empty 1, ds_list_add -1,
ds_list_insert 3, ds_list_replace 3, ds_list_delete 2, ds_list_find_index 2, ds_list_find_value 2,
ds_list_is_map 2, ds_list_is_list 2, ds_list_mark_as_list 2, ds_list_mark_as_map 2, ds_list_sort 2,
ds_list_shuffle 1, ds_list_write 1, ds_list_read 2, ds_list_set 3, ds_list_set_post 3,
ds_list_set_pre 3, ds_map_create 0, ds_map_destroy 1, ds_map_clear 1, ds_map_copy 2, ds_map_size 1,
ds_map_empty 1, ds_map_add 3, ds_map_set 3, ds_map_set_pre 3, ds_map_set_post 3, ds_map_add_list 3,
ds_map_add_map 3, ds_map_replace 3, ds_map_replace_list 3, ds_map_replace_map 3, ds_map_delete 2,
ds_map_exists 2, ds_map_keys_to_array -1, ds_map_values_to_array -1, ds_map_find_value 2,
ds_map_is_map 2, ds_map_is_list 2, ds_map_find_previous 2, ds_map_find_next 2, ds_map_find_first 1,
ds_map_find_last 1, ds_map_write 1, ds_map_read 2, ds_map_secure_save 2, ds_map_secure_load 1,
ds_map_secure_load_buffer 1, ds_map_secure_save_buffer 2, ds_priority_create 0, ds_priority_destroy 1,
ds_priority_clear 1, ds_priority_copy 2, ds_priority_size 1, ds_priority_empty 1, ds_priority_add 3,
ds_priority_change_priority 3, ds_priority_find_priority 2, ds_priority_delete_value 2,
ds_priority_delete_min 1, ds_priority_find_min 1, ds_priority_delete_max 1, ds_priority_find_max 1,
ds_priority_write 1, ds_priority_read 2, ds_grid_create 2, ds_grid_destroy 1, ds_grid_copy 2,
ds_grid_resize 3, ds_grid_width 1, ds_grid_height 1, ds_grid_clear 2, ds_grid_set 4, ds_grid_set_pre 4,
ds_grid_set_post 4, ds_grid_add 4, ds_grid_multiply 4, ds_grid_set_region 6, ds_grid_add_region 6,
ds_grid_multiply_region 6, ds_grid_set_disk 5, ds_grid_add_disk 5, ds_grid_multiply_disk 5,
ds_grid_set_grid_region 8, ds_grid_add_grid_region 8, ds_grid_multiply_grid_region 8, ds_grid_get 3,
ds_grid_get_sum 5, ds_grid_get_max 5, ds_grid_get_min 5, ds_grid_get_mean 5, ds_grid_get_disk_sum 4,
ds_grid_get_disk_max 4, ds_grid_get_disk_min 4, ds_grid_get_disk_mean 4, ds_grid_value_exists 6,
ds_grid_value_x 6, ds_grid_value_y 6, ds_grid_value_disk_exists 5, ds_grid_value_disk_x 5,
ds_grid_value_disk_y 5, ds_grid_shuffle 1, ds_grid_write 1, ds_grid_read 2, ds_grid_sort 3
)"},
    {"Sound..", R"(
MCI_command 1, audio_listener_position 3, audio_listener_velocity 3, audio_listener_orientation 6,
audio_emitter_position 4, audio_emitter_velocity 4, audio_system 0, audio_emitter_create 0,
audio_emitter_free 1, audio_play_sound -1, audio_play_sound_on -1, audio_play_sound_at -1,
audio_falloff_set_model 1, audio_stop_sound 1, audio_pause_sound 1, audio_resume_sound 1,
audio_pause_all 0, audio_resume_all 0, audio_is_playing 1, audio_is_paused 1, audio_exists 1,
audio_system_is_available 0, audio_sound_is_playable 1, audio_master_gain 1, audio_emitter_exists 1,
audio_get_type 1, audio_emitter_gain 2, audio_emitter_pitch 2, audio_emitter_falloff 4,
audio_channel_num 1, audio_play_music 2, audio_stop_music 0, audio_pause_music 0, audio_resume_music 0,
audio_music_is_playing 0, audio_music_gain 2, audio_sound_gain 3, audio_sound_pitch 2,
audio_stop_all 0, audio_sound_length 1, audio_emitter_get_gain 1, audio_emitter_get_pitch 1,
audio_emitter_get_x 1, audio_emitter_get_y 1, audio_emitter_get_z 1, audio_emitter_get_vx 1,
audio_emitter_get_vy 1, audio_emitter_get_vz 1, audio_listener_set_position 4,
audio_listener_set_velocity 4, audio_listener_set_orientation 7, audio_listener_get_data 1,
audio_set_master_gain 2, audio_get_master_gain 1, audio_sound_get_gain 1, audio_sound_get_pitch 1,
audio_get_name 1, audio_sound_set_track_position 2, audio_sound_get_track_position 1,
audio_group_load 1, audio_group_unload 1, audio_group_is_loaded 1, audio_group_load_progress 1,
audio_group_name 1, audio_group_stop_all 1, audio_group_set_gain 3, audio_create_buffer_sound 6,
audio_free_buffer_sound 1, audio_create_play_queue 3, audio_free_play_queue 0, audio_queue_sound 4,
audio_start_recording 1, audio_stop_recording 1, audio_get_recorder_count 0, audio_get_recorder_info 1,
audio_sound_get_listener_mask 1, audio_sound_set_listener_mask 2, audio_emitter_get_listener_mask 1,
audio_emitter_set_listener_mask 2, audio_get_listener_mask 0, audio_set_listener_mask 1,
audio_get_listener_info 0, audio_get_listener_count 0, audio_create_sync_group 1,
audio_destroy_sync_group 1, audio_start_sync_group 1, audio_pause_sync_group 1,
audio_resume_sync_group 1, audio_stop_sync_group 1, audio_play_in_sync_group 4,
audio_sync_group_get_track_pos 1, audio_sync_group_debug 1, audio_sync_group_is_playing 1,
audio_create_stream 1, audio_destroy_stream 1, audio_debug 1
)"},
    {"Gamepad..", R"(
gamepad_is_supported 0, gamepad_get_device_count 0, gamepad_is_connected 1, gamepad_get_description 1,
gamepad_get_button_threshold 1, gamepad_set_button_threshold 2, gamepad_get_axis_deadzone 1,
gamepad_set_axis_deadzone 2, gamepad_button_count 1, gamepad_button_check 2,
gamepad_button_check_pressed 2, gamepad_button_check_released 2, gamepad_button_value 2,
gamepad_axis_count 1, gamepad_axis_value 2, gamepad_hat_value 2, gamepad_hat_count 1,
gamepad_remove_mapping 1, gamepad_test_mapping 2, gamepad_get_mapping 1, gamepad_get_guid 1,
gamepad_set_vibration 3, gamepad_add_hardware_mapping_from_string 1,
gamepad_add_hardware_mapping_from_file 1, gamepad_get_hardware_mappings 0, gamepad_set_color 2,
gamepad_set_colour 2, gamepad_set_option 3, gamepad_get_option 2
)"},
    {"Buffers..", R"(
buffer_create 3, buffer_delete 1, buffer_write 3, buffer_read 2, buffer_poke 4, buffer_peek 3,
buffer_seek 3, buffer_tell 1, buffer_get_size 1, buffer_get_type 1, buffer_get_alignment 1,
buffer_exists 1, buffer_get_address 1, buffer_resize 2, buffer_set_used_size 2, buffer_fill 5,
buffer_copy 5, buffer_sizeof 1, buffer_save 2, buffer_save_ext 4, buffer_load 1, buffer_load_ext 3,
buffer_load_partial 5, buffer_md5 3, buffer_sha1 3, buffer_crc32 3, buffer_base64_encode 3,
buffer_base64_decode 1, buffer_base64_decode_ext 3, buffer_compress 3, buffer_decompress 1,
buffer_get_surface 3, buffer_set_surface 3, buffer_create_from_vertex_buffer 3,
buffer_create_from_vertex_buffer_ext 5, buffer_copy_from_vertex_buffer 5, buffer_save_async 4,
buffer_load_async 4, buffer_async_group_begin 1, buffer_async_group_end 0, buffer_async_group_option 2,
vertex_create_buffer 0, vertex_create_buffer_ext 1, vertex_delete_buffer 1, vertex_begin 2,
vertex_end 1, vertex_position 3, vertex_position_3d 4, vertex_colour 3, vertex_color 3, vertex_argb 2,
vertex_texcoord 3, vertex_normal 4, vertex_float1 2, vertex_float2 3, vertex_float3 4, vertex_float4 5,
vertex_ubyte4 5, vertex_submit 3, vertex_freeze 1, vertex_get_number 1, vertex_get_buffer_size 1,
vertex_create_buffer_from_buffer 2, vertex_create_buffer_from_buffer_ext 4
)"},
    {"Networking..", R"(
network_create_socket 1, network_create_socket_ext 2, network_create_server 3,
network_create_server_raw 3, network_connect 3, network_connect_raw 3, network_connect_async 3,
network_connect_raw_async 3, network_send_packet 3, network_send_raw 3, network_send_broadcast 3,
network_send_udp 5, network_send_udp_raw 5, network_resolve 1, network_destroy 1,
network_set_timeout 3, network_set_config -1
)"},
    {"Shaders..", R"(
shader_set 1, shader_get_name 1, shader_reset 1, shader_current 0, shader_get_uniform 2,
shader_get_sampler_index 2, shader_set_uniform_i -1, shader_set_uniform_i_array 2,
shader_set_uniform_f -1, shader_set_uniform_f_array 2, shader_set_uniform_matrix 1,
shader_set_uniform_matrix_array 2, shader_is_compiled 1, shaders_are_supported 0, texture_set_stage 2,
texture_get_texel_width 1, texture_get_texel_height 1, vertex_format_begin 0, vertex_format_end 0,
vertex_format_add_position 0, vertex_format_add_position_3d 0, vertex_format_add_colour 0,
vertex_format_add_color 0, vertex_format_add_normal 0, vertex_format_add_textcoord 0,
vertex_format_add_texcoord 0, vertex_format_add_custom 2, vertex_format_delete 1
)"},
    {"Kivo..", R"(
application_surface_enable 1, application_surface_is_enabled 0, application_surface_draw_enable 1,
application_get_position 0, display_get_gui_width 0, display_get_gui_height 0, display_set_gui_size 2,
display_set_gui_maximise 2, display_set_gui_maximize 2, display_get_dpi_x 0, display_get_dpi_y 0,
device_mouse_x_to_gui 1, device_mouse_y_to_gui 1, vxl_release_mode 1, code_is_compiled 0,
device_mouse_check_button 2, Kivo_MouseCheckButton 2, device_mouse_check_button_pressed 2,
Kivo_MouseCheckButtonPressed 2, device_mouse_check_button_released 2, Kivo_MouseCheckButtonReleased 2,
device_mouse_x 1, Kivo_MouseX 1, device_mouse_y 1, Kivo_MouseY 1, device_mouse_raw_x 1,
Kivo_MouseXRaw 1, device_mouse_raw_y 1, Kivo_MouseYRaw 1, virtual_key_add 5, Kivo_AddVirtualKey 5,
virtual_key_delete 1, Kivo_DeleteVirtualKey 1, virtual_key_show 1, Kivo_ShowVirtualKey 1,
virtual_key_hide 1, Kivo_HideVirtualKey 1, device_get_tilt_x 0, device_get_tilt_y 0,
device_get_tilt_z 0, Kivo_GetTiltX 0, Kivo_GetTiltY 0, Kivo_GetTiltZ 0, device_is_keypad_open 0,
Kivo_IsKeypadOpen 0, window_has_focus 0, os_is_paused 0, os_get_config 0, Kivo_GetConfig 0,
os_get_info 0, os_get_language 0, os_get_region 0, os_is_network_connected 0, os_check_permission 1,
os_request_permission 1, os_powersave_enable 1, os_lock_orientation 1, os_set_orientation_lock 2,
get_timer 0, Kivo_GetTimer 0, Kivo_GetPlatform 0, Kivo_GetDevice 0, Kivo_GetCPUDetails 0,
Kivo_GetSessionKey 0, url_get_domain 1, url_open 1, Kivo_OpenURL 1, url_open_ext 2, Kivo_OpenURL_ext 2,
url_open_full 3, Kivo_OpenURL_full 3, shop_leave_rating 4, qlm_input_playback 1,
qlm_record_input_playback 1, qlm_save_input_playback 1, md5_string_utf8 1, md5_string_unicode 1,
md5_file 1, sha1_string_utf8 1, sha1_string_unicode 1, sha1_file 1, base64_encode 1, base64_decode 1,
analytics_event 1, analytics_event_ext -1, cloud_file_save 2, cloud_string_save 2, cloud_synchronise 0,
video_open 1, video_close 0, video_draw 0, video_pause 0, video_resume 0, video_seek_to 1,
video_enable_loop 1, video_is_looping 0, video_set_volume 1, video_get_volume 0, video_get_duration 0,
video_get_position 0, video_get_status 0, video_get_format 0, ps4_share_screenshot_enable -1,
ps4_share_video_enable -1, ps4_touchpad_mouse_enable -1, ps4_gamepad_reset_color -1,
ps4_gamepad_reset_colour -1, ps5_share_features_enable -1, ps5_share_features_disable -1,
ps5_gamepad_reset_color -1, ps5_gamepad_reset_colour -1, ps5_gamepad_set_vibration_mode -1,
ps5_gamepad_set_trigger_effect_off -1, ps5_gamepad_set_trigger_effect_feedback -1,
ps5_gamepad_set_trigger_effect_weapon -1, ps5_gamepad_set_trigger_effect_vibration -1,
ps5_gamepad_get_trigger_effect_state -1, ps5_set_high_frame_rate -1, psn_save_data_backup -1,
psn_get_leaderboard_score_range -1, psn_default_user_name -1, psn_name_for_pad -1,
psn_age_level_for_pad -1, psn_account_id_for_pad -1, psn_unlock_trophy -1,
psn_get_trophy_unlock_state -1, psn_init_np_libs -1, psn_exit_np_libs -1, psn_get_leaderboard_score -1,
psn_post_leaderboard_score -1, psn_post_leaderboard_score_comment -1, psn_check_np_availability -1,
psn_tick_error_dialog -1, psn_get_friends_scores -1, psn_name_for_user -1, psn_default_user -1,
psn_user_for_pad -1, psn_matchmaking_create_game_session -1, psn_set_content_restriction -1,
psn_load_modules -1, psn_get_avatar_url -1, psn_get_tus_data -1, psn_set_tus_data -1,
psn_get_tus_variable -1, psn_set_tus_variable -1, psn_delete_tus_data -1,
psn_content_restriction_add -1, psn_mask_profanity -1, psn_tick -1, psn_init_trophy -1,
psn_init_leaderboard -1, psn_np_status -1, psn_show_error_dialog -1,
psn_communication_restriction_status -1, psn_post_uds_event -1, psn_set_notice_screen_skip_flag -1,
psn_disable_notice_screen_skip_flag_auto_set -1, psn_notice_screen_skip_flag -1,
xboxone_get_user_count -1, xboxone_get_user -1, xboxone_get_activating_user -1,
xboxone_user_is_active -1, xboxone_user_is_guest -1, xboxone_user_is_signed_in -1,
xboxone_user_is_remote -1, xboxone_gamedisplayname_for_user -1, xboxone_appdisplayname_for_user -1,
xboxone_user_id_for_user -1, xboxone_agegroup_for_user -1, xboxone_gamerscore_for_user -1,
xboxone_reputation_for_user -1, xboxone_user_for_pad -1, xboxone_pad_count_for_user -1,
xboxone_pad_for_user -1, xboxone_sponsor_for_user -1, xboxone_show_account_picker -1,
xboxone_sprite_add_from_gamerpicture -1, xboxone_show_profile_card_for_user -1,
xboxone_verify_string_async -1, xboxone_generate_player_session_id -1, xboxone_set_savedata_user -1,
xboxone_get_savedata_user -1, xboxone_get_file_error -1, xboxone_set_savedata_uwp_compatibility -1,
xboxone_was_terminated -1, xboxone_is_suspending -1, xboxone_is_constrained -1, xboxone_suspend -1,
xboxone_show_help -1, xboxone_fire_event -1, xboxone_get_stats_for_user -1, xboxone_stats_setup -1,
xboxone_stats_set_stat_real -1, xboxone_stats_set_stat_int -1, xboxone_stats_set_stat_string -1,
xboxone_stats_delete_stat -1, xboxone_stats_get_stat -1, xboxone_stats_get_stat_names -1,
xboxone_stats_add_user -1, xboxone_stats_remove_user -1, xboxone_stats_flush_user -1,
xboxone_stats_get_leaderboard -1, xboxone_stats_get_social_leaderboard -1,
xboxone_achievements_set_progress -1, xboxone_get_achievement -1, xboxone_streaming_is_enabled -1,
xboxone_streaming_set_show_controls -1, xboxone_streaming_get_show_controls -1,
xboxone_streaming_get_info -1, xboxone_set_rich_presence -1, xboxone_update_recent_players -1,
xboxone_matchmaking_create -1, xboxone_matchmaking_find -1, xboxone_matchmaking_start -1,
xboxone_matchmaking_stop -1, xboxone_matchmaking_session_get_users -1,
xboxone_matchmaking_session_leave -1, xboxone_matchmaking_send_invites -1,
xboxone_matchmaking_set_joinable_session -1, xboxone_matchmaking_join_invite -1,
xboxone_matchmaking_join_session -1, xboxone_matchmaking_set_find_timeout -1,
xboxone_chat_add_user_to_channel -1, xboxone_chat_remove_user_from_channel -1,
xboxone_chat_set_muted -1, xboxone_chat_get_muted -1, xboxone_chat_add_user -1,
xboxone_chat_remove_user -1, xboxone_chat_set_communication_relationship -1,
xboxone_set_service_configuration_id -1, xboxone_read_player_leaderboard -1,
xboxone_classic_gamertag_for_user -1, xboxone_modern_gamertag_for_user -1,
xboxone_modern_gamertag_suffix_for_user -1, xboxone_unique_modern_gamertag_for_user -1,
xboxseriesxs_set_high_frame_rate -1, xboxseriesxs_get_high_frame_rate -1,
xboxseriesxs_supports_high_frame_rate -1, xboxlive_get_user_count -1, xboxlive_get_user -1,
xboxlive_get_activating_user -1, xboxlive_user_is_active -1, xboxlive_user_is_guest -1,
xboxlive_user_is_signed_in -1, xboxlive_user_is_signing_in -1, xboxlive_user_is_remote -1,
xboxlive_gamedisplayname_for_user -1, xboxlive_appdisplayname_for_user -1,
xboxlive_gamertag_for_user -1, xboxlive_user_id_for_user -1, xboxlive_agegroup_for_user -1,
xboxlive_gamerscore_for_user -1, xboxlive_reputation_for_user -1, xboxlive_user_for_pad -1,
xboxlive_pad_count_for_user -1, xboxlive_pad_for_user -1, xboxlive_sponsor_for_user -1,
xboxlive_show_account_picker -1, xboxlive_sprite_add_from_gamerpicture -1,
xboxlive_show_profile_card_for_user -1, xboxlive_verify_string_async -1,
xboxlive_get_token_and_signature -1, xboxlive_generate_player_session_id -1,
xboxlive_read_player_leaderboard -1, xboxlive_achievement_show_achievements -1,
xboxlive_achievement_load_friends -1, xboxlive_achievement_load_leaderboard -1,
xboxlive_set_savedata_user -1, xboxlive_get_savedata_user -1, xboxlive_get_file_error -1,
xboxlive_fire_event -1, xboxlive_get_stats_for_user -1, xboxlive_stats_setup -1,
xboxlive_stats_set_stat_real -1, xboxlive_stats_set_stat_int -1, xboxlive_stats_set_stat_string -1,
xboxlive_stats_delete_stat -1, xboxlive_stats_get_stat -1, xboxlive_stats_get_stat_names -1,
xboxlive_stats_add_user -1, xboxlive_stats_remove_user -1, xboxlive_stats_flush_user -1,
xboxlive_stats_get_leaderboard -1, xboxlive_stats_get_social_leaderboard -1,
xboxlive_achievements_set_progress -1, xboxlive_set_rich_presence -1, xboxlive_matchmaking_create -1,
xboxlive_matchmaking_find -1, xboxlive_matchmaking_start -1, xboxlive_matchmaking_stop -1,
xboxlive_matchmaking_session_get_users -1, xboxlive_matchmaking_session_leave -1,
xboxlive_matchmaking_send_invites -1, xboxlive_matchmaking_set_joinable_session -1,
xboxlive_matchmaking_join_invite -1, xboxlive_matchmaking_join_session -1,
xboxlive_matchmaking_set_find_timeout -1, xboxlive_chat_add_user_to_channel -1,
xboxlive_chat_remove_user_from_channel -1, xboxlive_chat_set_muted -1, xboxlive_chat_get_muted -1,
xboxlive_chat_add_user -1, xboxlive_chat_remove_user -1,
xboxlive_chat_set_communication_relationship -1, xboxlive_set_service_configuration_id -1,
uwp_was_terminated -1, uwp_is_suspending -1, uwp_is_constrained -1, uwp_suspend -1, uwp_show_help -1,
matchmaking_reset_create_params -1, matchmaking_add_create_param -1, matchmaking_session_create -1,
matchmaking_session_get_users -1, matchmaking_session_get_owner -1, matchmaking_session_set_closed -1,
matchmaking_session_set_open -1, matchmaking_session_set_hidden -1, matchmaking_reset_find_params -1,
matchmaking_add_find_param -1, matchmaking_session_find -1, matchmaking_session_join -1,
matchmaking_session_leave -1, matchmaking_session_update -1, matchmaking_start -1, matchmaking_stop -1,
matchmaking_session_invite_start -1, matchmaking_send_invites_no_ui -1, matchmaking_send_invites -1,
matchmaking_tick_invites -1, matchmaking_join_invite -1, qlm_start_movie_recording -1,
qlm_stop_movie_recording -1, qlm_pause_movie_recording -1, qlm_resume_movie_recording -1,
switch_get_operation_mode -1, switch_get_performance_mode -1, switch_set_performance_config -1,
switch_set_cpu_boost_mode -1, switch_get_performance_config -1,
switch_language_get_desired_language -1, switch_set_local_network_mode -1,
switch_controller_vibration_permitted -1, switch_controller_show_strap_guide -1,
switch_controller_support_show -1, switch_controller_support_set_defaults -1,
switch_controller_support_set_all -1, switch_controller_support_set_identification_color -1,
switch_controller_support_set_identification_colour -1,
switch_controller_support_set_show_explain_text -1,
switch_controller_support_set_show_identification_colors -1,
switch_controller_support_set_show_identification_colours -1,
switch_controller_support_set_left_justify -1, switch_controller_support_set_permit_joycon_dual -1,
switch_controller_support_set_singleplayer_only -1,
switch_controller_support_set_maintain_connections -1, switch_controller_support_set_player_min -1,
switch_controller_support_set_player_max -1, switch_controller_support_set_explain_text -1,
switch_controller_support_get_player_count -1, switch_controller_support_get_selected_id -1,
switch_controller_joycon_set_holdtype -1, switch_controller_joycon_get_holdtype -1,
switch_controller_joycon_left_connected -1, switch_controller_joycon_right_connected -1,
switch_controller_set_supported_styles -1, switch_controller_get_supported_styles -1,
switch_controller_set_handheld_activation_mode -1, switch_controller_get_handheld_activation_mode -1,
switch_controller_vibrate_hd -1, switch_controller_acceleration -1,
switch_controller_angular_velocity -1, switch_controller_direction -1, switch_controller_angle -1,
switch_controller_is_at_rest -1, switch_controller_get_sixaxis_handle_count -1,
switch_controller_set_gyro_zero_drift_mode -1, switch_controller_get_gyro_zero_drift_mode -1,
switch_controller_is_sensor_fusion_enabled -1, switch_controller_enable_sensor_fusion -1,
switch_controller_set_sensor_fusion_params -1, switch_controller_get_sensor_fusion_params -1,
switch_controller_reset_sensor_fusion_params -1, switch_screenshot_disable -1,
switch_screenshot_enable -1, switch_screenshot_set_orientation -1, switch_recording_enable -1,
switch_recording_disable -1, switch_save_data_mount -1, switch_save_data_commit -1,
switch_save_data_unmount -1, switch_theme_set -1, switch_add_ssl_certificate -1,
switch_set_net_autoconnect -1, switch_accounts_get_accounts -1, switch_accounts_get_nickname -1,
switch_accounts_get_handle -1, switch_accounts_open_preselected_user -1, switch_accounts_open_user -1,
switch_accounts_close_user -1, switch_accounts_login_user -1, switch_accounts_is_user_open -1,
switch_accounts_is_user_online -1, switch_accounts_select_account -1,
switch_accounts_get_online_token -1, switch_accounts_network_service_available -1,
switch_irsensor_get_mode -1, switch_irsensor_set_mode -1, switch_accounts_get_netid -1,
switch_irsensor_common_config_set_all -1, switch_irsensor_common_config_set_exposure_time -1,
switch_irsensor_common_config_set_light_target -1, switch_irsensor_common_config_set_gain -1,
switch_irsensor_common_config_is_negative_image_used -1,
switch_irsensor_cluster_config_set_defaults -1,
switch_irsensor_cluster_config_set_window_of_interest -1,
switch_irsensor_cluster_config_set_object_pixel_count_min -1,
switch_irsensor_cluster_config_set_object_pixel_count_max -1,
switch_irsensor_cluster_config_set_object_intensity_min -1,
switch_irsensor_cluster_config_set_external_light_filtering -1,
switch_irsensor_cluster_create_state_buffer -1, switch_irsensor_moment_config_set_defaults -1,
switch_irsensor_moment_config_set_window_of_interest -1,
switch_irsensor_moment_config_set_preprocess -1,
switch_irsensor_moment_config_set_preprocess_intensity_threshold -1,
switch_irsensor_moment_create_state_buffer -1, switch_irsensor_image_config_set_defaults -1,
switch_irsensor_image_config_set_format -1, switch_irsensor_image_config_set_orig_format -1,
switch_irsensor_image_config_set_trimming_format -1,
switch_irsensor_image_config_set_trimming_start -1,
switch_irsensor_image_config_set_external_light_filtering -1,
switch_irsensor_image_create_state_buffers -1, switch_irsensor_hand_config_set_mode -1,
switch_irsensor_hand_create_state_buffers -1, switch_bnvib_load -1, switch_bnvib_unload -1,
switch_bnvib_get_value -1, switch_bnvib_is_looping -1, switch_bnvib_get_loop_end_position -1,
switch_bnvib_get_loop_interval -1, switch_bnvib_get_loop_start_position -1, switch_bnvib_get_length -1,
switch_bnvib_get_sampling_rate -1, switch_matchmaking_start -1, switch_matchmaking_stop -1,
switch_matchmaking_session_create -1, switch_matchmaking_session_leave -1,
switch_matchmaking_session_find -1, switch_matchmaking_session_join -1,
switch_matchmaking_session_autojoin -1, switch_matchmaking_session_close_participation -1,
switch_matchmaking_session_open_participation -1, switch_matchmaking_session_update_description -1,
switch_gameserver_login_user -1, switch_gameserver_logout_user -1,
switch_controller_get_default_joycon_assignment -1, switch_controller_set_default_joycon_assignment -1,
switch_controller_start_lr_assignment -1, switch_controller_stop_lr_assignment -1,
switch_leaderboard_get_scores -1, switch_leaderboard_post_score -1,
switch_leaderboard_post_common_data -1, switch_npln_login_prearranged_user -1,
switch_npln_leaderboard_set_user_data -1, switch_npln_leaderboard_get_user_data -1,
switch_npln_leaderboard_set_score -1, switch_npln_leaderboard_delete_score -1,
switch_npln_leaderboard_get_scores_range -1, switch_npln_leaderboard_get_scores_near -1,
switch_npln_session_create -1, switch_npln_session_join -1, switch_npln_session_join_alias -1,
switch_npln_session_find -1, switch_npln_session_matchmake -1, switch_npln_session_destroy -1,
switch_npln_session_update -1, switch_npln_session_create_alias -1, switch_npln_session_send_data -1,
switch_error_show_os_code -1, switch_error_get_os_code_info -1, switch_error_begin -1,
switch_error_end -1, switch_error_set_application_code -1, switch_error_set_dialog_message -1,
switch_error_set_fullscreen_message -1, switch_error_set_language_code -1,
switch_free_communication_start -1, switch_free_communication_end -1,
switch_free_communication_available -1, switch_check_profanity -1, switch_mask_profanity -1,
push_local_notification -1, push_get_first_local_notification -1, push_get_next_local_notification -1,
push_cancel_local_notification -1, push_get_application_badge_number -1,
push_set_application_badge_number -1, achievement_available -1, achievement_post_score -1,
achievement_post -1, achievement_increment -1, achievement_event -1, achievement_login -1,
achievement_logout -1, achievement_reset -1, achievement_show_achievements -1, achievement_show -1,
achievement_show_leaderboards -1, achievement_load_friends -1, achievement_load_leaderboard -1,
achievement_get_pic -1, achievement_get_info -1, achievement_load_progress -1,
achievement_send_challenge -1, achievement_get_challenges -1,
achievement_show_challenge_notifications -1, achievement_login_status -1, clickable_add -1,
clickable_add_ext -1, clickable_change -1, clickable_change_ext -1, clickable_delete -1,
clickable_exists -1, clickable_set_style -1, winphone_tile_title -1, winphone_tile_count -1,
winphone_tile_back_title -1, winphone_tile_back_content -1, winphone_tile_back_content_wide -1,
winphone_tile_front_image -1, winphone_tile_front_image_small -1, winphone_tile_front_image_wide -1,
winphone_tile_back_image -1, winphone_tile_back_image_wide -1, winphone_tile_background_color -1,
winphone_tile_background_colour -1, winphone_tile_icon_image -1, winphone_tile_small_icon_image -1,
winphone_tile_wide_content -1, winphone_tile_cycle_images -1, winphone_tile_small_background_image -1,
extension_stubfunc_real -1, qlm_rewarded_ad -1, extension_stubfunc_string -1, @@NewVXLObject@@ 0,
@@NewVXLArray@@ 0, @@This@@ 0, @@Global@@ 0, @@try_hook@@ 2, @@try_unhook@@ 0, @@throw@@ 1,
@@finish_catch@@ 0, @@finish_finally@@ 0, $PRINT 1, $FAIL 1, $ERROR 1, ERROR 1, testFailed 1,
@@typeof@@ 1, @@new@@ 1, @@delete@@ 1, exception_unhandled_handler 1, @@instanceof@@ 2, @@Null@@ 0,
@@NullObject@@ 0, @@Other@@ 0, @@GetInstance@@ 1, @@GlobalScope@@ 0, @@NewObject@@ 0,
@@NewProperty@@ 0, @@CopyStatic@@ 1, win8_livetile_tile_notification -1, win8_livetile_tile_clear -1,
win8_livetile_badge_notification -1, win8_livetile_badge_clear -1, win8_livetile_queue_enable -1,
win8_appbar_enable -1, win8_appbar_add_element -1, win8_appbar_remove_element -1, win8_share_image -1,
win8_share_screenshot -1, win8_share_file -1, win8_share_url -1, win8_share_text -1,
win8_settingscharm_add_entry -1, win8_settingscharm_add_html_entry -1,
win8_settingscharm_add_xaml_entry -1, win8_settingscharm_set_xaml_property -1,
win8_settingscharm_get_xaml_property -1, win8_settingscharm_remove_entry -1, win8_search_enable -1,
win8_search_disable -1, win8_search_add_suggestions -1, win8_device_touchscreen_available -1,
win8_secondarytile_pin -1, win8_secondarytile_delete -1, win8_secondarytile_badge_notification -1,
win8_livetile_notification_begin -1, win8_livetile_notification_secondary_begin -1,
win8_livetile_notification_expiry -1, win8_livetile_notification_tag -1,
win8_livetile_notification_text_add -1, win8_livetile_notification_image_add -1,
win8_livetile_notification_end -1, uwp_livetile_tile_clear -1, uwp_livetile_badge_notification -1,
uwp_livetile_badge_clear -1, uwp_livetile_queue_enable -1, uwp_secondarytile_pin -1,
uwp_secondarytile_delete -1, uwp_secondarytile_badge_notification -1, uwp_secondarytile_tile_clear -1,
uwp_secondarytile_badge_clear -1, uwp_livetile_notification_begin -1,
uwp_livetile_notification_secondary_begin -1, uwp_livetile_notification_expiry -1,
uwp_livetile_notification_tag -1, uwp_livetile_notification_text_add -1,
uwp_livetile_notification_image_add -1, uwp_livetile_notification_end -1,
uwp_livetile_notification_template_add -1, uwp_appbar_enable -1, uwp_appbar_add_element -1,
uwp_appbar_remove_element -1, uwp_device_touchscreen_available -1, layer_get_id 1,
layer_get_id_at_depth 1, layer_get_depth 1, layer_create 2, layer_destroy 1, layer_set_visible 2,
layer_get_visible 1, layer_exists 1, layer_x 2, layer_y 2, layer_get_x 1, layer_get_y 1,
layer_hspeed 2, layer_vspeed 2, layer_get_hspeed 1, layer_get_vspeed 1, layer_script_begin 2,
layer_script_end 2, layer_shader 2, layer_get_script_begin 1, layer_get_script_end 1,
layer_get_shader 1, layer_set_target_room 1, layer_get_target_room 0, layer_reset_target_room 0,
layer_get_all 0, layer_get_all_elements 1, layer_get_name 1, layer_depth 2, layer_get_element_layer 1,
layer_get_element_type 1, layer_element_move 2, layer_force_draw_depth 2, layer_is_draw_depth_forced 0,
layer_get_forced_depth 0, layer_tilemap_create 6, layer_tilemap_destroy 1, layer_tilemap_exists 2,
layer_tilemap_get_id 1, tile_set_empty 1, tile_set_index 2, tile_set_flip 2, tile_set_mirror 2,
tile_set_rotate 2, tile_get_empty 1, tile_get_index 1, tile_get_flip 1, tile_get_mirror 1,
tile_get_rotate 1, layer_tile_exists 2, layer_tile_create 8, layer_tile_destroy 1, layer_tile_change 2,
layer_tile_xscale 2, layer_tile_yscale 2, layer_tile_blend 2, layer_tile_alpha 2, layer_tile_x 2,
layer_tile_y 2, layer_tile_region 5, layer_tile_visible 2, layer_tile_get_sprite 1,
layer_tile_get_xscale 1, layer_tile_get_yscale 1, layer_tile_get_blend 1, layer_tile_get_alpha 1,
layer_tile_get_x 1, layer_tile_get_y 1, layer_tile_get_region 1, layer_tile_get_visible 1,
tilemap_tileset 2, tilemap_x 2, tilemap_y 2, tilemap_set 4, tilemap_set_at_pixel 4, tileset_get_name 1,
tilemap_get_tileset 1, tilemap_get_tile_width 1, tilemap_get_tile_height 1, tilemap_get_width 1,
tilemap_get_height 1, tilemap_set_width 2, tilemap_set_height 2, tilemap_get_x 1, tilemap_get_y 1,
tilemap_get 3, tilemap_get_at_pixel 3, tilemap_get_cell_x_at_pixel 3, tilemap_get_cell_y_at_pixel 3,
tilemap_clear 2, tilemap_set_global_mask 1, tilemap_get_global_mask 0, tilemap_set_mask 2,
tilemap_get_mask 1, tilemap_get_frame 1, draw_tile 5, draw_tilemap 3, layer_background_get_id 1,
layer_background_exists 2, layer_background_create 2, layer_background_destroy 1,
layer_background_visible 2, layer_background_change 2, layer_background_sprite 2,
layer_background_htiled 2, layer_background_vtiled 2, layer_background_stretch 2,
layer_background_xscale 2, layer_background_yscale 2, layer_background_blend 2,
layer_background_alpha 2, layer_background_index 2, layer_background_speed 2,
layer_background_get_visible 1, layer_background_get_sprite 1, layer_background_get_htiled 1,
layer_background_get_vtiled 1, layer_background_get_stretch 1, layer_background_get_xscale 1,
layer_background_get_yscale 1, layer_background_get_blend 1, layer_background_get_alpha 1,
layer_background_get_index 1, layer_background_get_speed 1, layer_sprite_get_id 2,
layer_sprite_exists 2, layer_sprite_create 4, layer_sprite_destroy 1, layer_sprite_change 2,
layer_sprite_index 2, layer_sprite_speed 2, layer_sprite_xscale 2, layer_sprite_yscale 2,
layer_sprite_angle 2, layer_sprite_blend 2, layer_sprite_alpha 2, layer_sprite_x 2, layer_sprite_y 2,
layer_sprite_get_sprite 1, layer_sprite_get_index 1, layer_sprite_get_speed 1,
layer_sprite_get_xscale 1, layer_sprite_get_yscale 1, layer_sprite_get_angle 1,
layer_sprite_get_blend 1, layer_sprite_get_alpha 1, layer_sprite_get_x 1, layer_sprite_get_y 1,
instance_activate_layer 1, instance_deactivate_layer 1, layer_add_instance 2, layer_remove_instance 2,
layer_has_instance 2, layer_instance_get_instance 1, layer_destroy_instances 1
)"},
};

// One piece of work and the names it will bring. The format differs from SBuiltinNameGroup: there
// are no counts, no version marks and no commas. A name moved to the first list therefore needs
// its registered count, a comma between it and its neighbours, and "v2" if it exists only in games
// of the newer header version. A comma typed here would become part of the name next to it, and
// that name could then never match a registered one.
struct SNotYetBuiltins
{
    // Describes the work in words, which lets a failed check say what a name that is registered
    // too early belongs to. It is not a registration group: the names of one entry may end up in
    // several groups of the first list.
    const char* work;
    // As in the first list, the text begins and ends with a line end, so splitting at single
    // separators gives empty pieces that are not names. Line breaks carry no meaning, and a name
    // may be moved to another line freely.
    const char* names; // separated by blanks or line ends
};

// A name belongs in only one of the two lists, since the first says it is registered and this one
// says it is not; left in both, it would make one of the two claims false. Names have to be
// compared whole, because many begin like registered ones: show_message is in the first list and
// show_message_async here, and layer_sprite_create is registered while layer_sequence_create is
// not. When all the names of an entry have moved, the entry can go, as the array's length follows
// from its initialiser.
inline constexpr SNotYetBuiltins kNotYetBuiltins[] = {
    {"saving and loading the game", R"(
game_load game_save game_save_buffer game_load_buffer
)"},
    {"asynchronous dialogs", R"(
show_message_async show_question_async get_integer_async get_string_async get_login_async
)"},
    {"touch gestures", R"(
gesture_drag_time gesture_drag_distance gesture_flick_speed gesture_double_tap_time
gesture_double_tap_distance gesture_pinch_distance gesture_pinch_angle_towards gesture_pinch_angle_away
gesture_rotate_time gesture_rotate_angle gesture_tap_count gesture_get_drag_time
gesture_get_drag_distance gesture_get_flick_speed gesture_get_double_tap_time
gesture_get_double_tap_distance gesture_get_pinch_distance gesture_get_pinch_angle_towards
gesture_get_pinch_angle_away gesture_get_rotate_time gesture_get_rotate_angle gesture_get_tap_count
)"},
    {"particle systems and effects", R"(
part_type_create part_type_destroy part_type_exists part_type_clear part_type_shape part_type_sprite
part_type_size part_type_scale part_type_life part_type_step part_type_death part_type_speed
part_type_direction part_type_orientation part_type_gravity part_type_color_mix part_type_colour_mix
part_type_color_rgb part_type_colour_rgb part_type_color_hsv part_type_colour_hsv part_type_color1
part_type_colour1 part_type_color2 part_type_colour2 part_type_color3 part_type_colour3
part_type_alpha1 part_type_alpha2 part_type_alpha3 part_type_blend part_system_create
part_system_destroy part_system_exists part_system_clear part_system_draw_order part_system_depth
part_system_position part_system_automatic_update part_system_automatic_draw part_system_update
part_system_drawit part_system_create_layer part_system_get_layer part_system_layer
part_particles_create part_particles_create_color part_particles_create_colour part_particles_clear
part_particles_count part_emitter_create part_emitter_destroy part_emitter_destroy_all
part_emitter_exists part_emitter_clear part_emitter_region part_emitter_burst part_emitter_stream
effect_create_below effect_create_above effect_clear
)"},
    {"physics", R"(
physics_world_create physics_world_gravity physics_world_update_speed physics_world_update_iterations
physics_world_draw_debug physics_pause_enable physics_fixture_create physics_fixture_set_kinematic
physics_fixture_set_awake physics_fixture_set_density physics_fixture_set_restitution
physics_fixture_set_friction physics_fixture_set_collision_group physics_fixture_set_sensor
physics_fixture_set_linear_damping physics_fixture_set_angular_damping physics_fixture_set_circle_shape
physics_fixture_set_box_shape physics_fixture_set_edge_shape physics_fixture_set_polygon_shape
physics_fixture_set_chain_shape physics_fixture_add_point physics_fixture_bind physics_fixture_bind_ext
physics_fixture_delete physics_apply_force physics_apply_impulse physics_apply_angular_impulse
physics_apply_local_force physics_apply_local_impulse physics_apply_torque physics_mass_properties
physics_draw_debug physics_test_overlap physics_remove_fixture physics_get_friction physics_get_density
physics_get_restitution physics_set_friction physics_set_density physics_set_restitution
physics_joint_distance_create physics_joint_rope_create physics_joint_revolute_create
physics_joint_prismatic_create physics_joint_pulley_create physics_joint_wheel_create
physics_joint_gear_create physics_joint_weld_create physics_joint_friction_create
physics_joint_enable_motor physics_joint_get_value physics_joint_set_value physics_joint_delete
physics_particle_create physics_particle_delete physics_particle_delete_region_circle
physics_particle_delete_region_box physics_particle_delete_region_poly physics_particle_set_flags
physics_particle_set_category_flags physics_particle_draw physics_particle_draw_ext
physics_particle_count physics_particle_get_data physics_particle_get_data_particle
physics_particle_group_begin physics_particle_group_circle physics_particle_group_box
physics_particle_group_polygon physics_particle_group_add_point physics_particle_group_end
physics_particle_group_join physics_particle_group_delete physics_particle_group_count
physics_particle_group_get_data physics_particle_group_get_mass physics_particle_group_get_inertia
physics_particle_group_get_centre_x physics_particle_group_get_centre_y
physics_particle_group_get_vel_x physics_particle_group_get_vel_y physics_particle_group_get_ang_vel
physics_particle_group_get_x physics_particle_group_get_y physics_particle_group_get_angle
physics_particle_set_group_flags physics_particle_get_group_flags physics_particle_get_max_count
physics_particle_get_radius physics_particle_get_density physics_particle_get_damping
physics_particle_get_gravity_scale physics_particle_set_max_count physics_particle_set_radius
physics_particle_set_density physics_particle_set_damping physics_particle_set_gravity_scale
)"},
    {"sequences and animation curves", R"(
sequence_create sequence_destroy sequence_exists sequence_get sequence_get_name sequence_get_length
sequence_get_fps sequence_get_loopmode sequence_name sequence_length sequence_fps sequence_loopmode
sequence_get_tracks sequence_get_objects sequence_instance_override_object sequence_track_get_name
sequence_track_get_type sequence_track_get_numkeyframes sequence_track_get_tracks
sequence_track_get_animcurves sequence_track_get_keyframe sequence_track_new sequence_keyframe_new
sequence_keyframedata_new animcurve_create animcurve_destroy animcurve_exists animcurve_get
animcurve_get_channel animcurve_get_channel_index animcurve_channel_evaluate animcurve_channel_new
animcurve_point_new layer_sequence_create layer_sequence_destroy layer_sequence_exists layer_sequence_x
layer_sequence_y layer_sequence_angle layer_sequence_xscale layer_sequence_yscale
layer_sequence_headpos layer_sequence_headdir layer_sequence_pause layer_sequence_play
layer_sequence_speedscale layer_sequence_get_x layer_sequence_get_y layer_sequence_get_angle
layer_sequence_get_xscale layer_sequence_get_yscale layer_sequence_get_headpos
layer_sequence_get_headdir layer_sequence_get_sequence layer_sequence_get_instance
layer_sequence_is_paused layer_sequence_is_finished layer_sequence_get_speedscale
layer_sequence_get_length sequence_instance_exists
)"},
    {"filters and layer effects", R"(
fx_create fx_get_name fx_get_parameter_names fx_get_parameter fx_get_parameters fx_set_parameter
fx_set_parameters fx_get_single_layer fx_set_single_layer layer_set_fx layer_get_fx layer_clear_fx
layer_enable_fx layer_fx_is_enabled
)"},
    {"skeleton sprites", R"(
skeleton_animation_set skeleton_animation_set_ext skeleton_animation_get skeleton_animation_get_ext
skeleton_animation_mix skeleton_animation_clear skeleton_animation_get_duration
skeleton_animation_get_frames skeleton_animation_get_frame skeleton_animation_set_frame
skeleton_animation_get_position skeleton_animation_set_position skeleton_animation_is_finished
skeleton_animation_is_looping skeleton_animation_get_event_frames skeleton_skin_set skeleton_skin_get
skeleton_skin_create skeleton_attachment_set skeleton_attachment_get skeleton_attachment_create
skeleton_attachment_create_colour skeleton_attachment_create_color skeleton_bone_data_get
skeleton_bone_data_set skeleton_bone_state_get skeleton_bone_state_set skeleton_slot_colour_set
skeleton_slot_color_set skeleton_slot_colour_get skeleton_slot_color_get skeleton_slot_alpha_get
skeleton_slot_data_instance skeleton_collision_draw_set skeleton_get_minmax skeleton_get_num_bounds
skeleton_get_bounds skeleton_find_slot skeleton_animation_list skeleton_skin_list skeleton_bone_list
skeleton_slot_list skeleton_slot_data draw_skeleton draw_skeleton_time draw_skeleton_instance
draw_skeleton_collision draw_enable_skeleton_blendmodes draw_get_enable_skeleton_blendmodes
)"},
    {"vector sprite anti-aliasing", R"(
draw_enable_swf_aa draw_set_swf_aa_level draw_get_swf_aa_level
)"},
    {"rollback multiplayer", R"(
rollback_use_manual_start rollback_chat rollback_use_player_prefs rollback_set_player_prefs
rollback_get_player_prefs rollback_define_player rollback_define_input rollback_define_mock_input
rollback_define_input_frame_delay rollback_define_extra_network_latency rollback_create_game
rollback_join_game rollback_start_game rollback_leave_game rollback_get_input rollback_get_info
rollback_use_random_input rollback_display_events rollback_sync_on_frame
)"},
};
