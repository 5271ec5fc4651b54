# Vesk framework strings: Spanish.
# Every key starts with "vesk_"; applications may override any of them.

## Dialog buttons
vesk_ok = Aceptar
vesk_cancel = Cancelar
vesk_yes = Sí
vesk_no = No
vesk_done = Listo
vesk_save = Guardar
vesk_open = Abrir
vesk_open_folder = Elegir carpeta
vesk_close = Cerrar
vesk_delete = Eliminar

## Standard menu commands
vesk_cut = Cortar
vesk_copy = Copiar
vesk_paste = Pegar
vesk_select_all = Seleccionar todo
vesk_undo = Deshacer
vesk_redo = Rehacer
vesk_about = Acerca de
vesk_quit = Salir
vesk_preferences = Preferencias
vesk_minimize = Minimizar
vesk_fullscreen = Pantalla completa

## Standard menu titles and application-name commands
vesk_edit = Edición
vesk_about_app = Acerca de { $app }
vesk_quit_app = Salir de { $app }

## Window management
vesk_window = Ventana
vesk_new_window = Nueva ventana
vesk_zoom = Zoom
vesk_bring_all_front = Traer todo al frente

## Settings pieces and menu words
vesk_settings_language = Idioma
vesk_settings_theme = Apariencia
vesk_theme_light = Claro
vesk_theme_dark = Oscuro
vesk_theme_system = Sistema
vesk_toggle_sidebar = Mostrar u ocultar la barra lateral
vesk_back = Atrás
vesk_navigation_menu = Menú de navegación
vesk_stepper_decrement = Disminuir
vesk_stepper_increment = Aumentar
vesk_file = Archivo
vesk_view = Ver
vesk_help = Ayuda
vesk_menu = Menú
vesk_services = Servicios
vesk_hide = Ocultar
vesk_hide_others = Ocultar otros
vesk_show_all = Mostrar todo

## Colour picker
vesk_color = Colores
vesk_color_hue = Tono
vesk_color_shade = Saturación y brillo
vesk_color_opacity = Opacidad

## Settings and About
vesk_settings = Ajustes
vesk_check_for_updates = Buscar actualizaciones…
vesk_settings_general = General
vesk_settings_updates = Actualizaciones
vesk_about_version = Versión { $version }
vesk_about_build = Compilación { $build }
vesk_about_website = Sitio web
vesk_about_source = Código fuente
vesk_about_privacy = Política de privacidad
vesk_about_licenses = Licencias
vesk_about_acknowledgements = Agradecimientos
vesk_settings_done = Listo
