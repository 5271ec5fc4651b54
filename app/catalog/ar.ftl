# Vesk Travel: العربية.
app_title = Vesk Travel
language = اللغة
lang_en = English
lang_fr = Français
lang_ar = العربية
restart_direction = أعد التشغيل باللغة المختارة لتغيير اتجاه التخطيط.
lang_de = Deutsch
lang_ja = 日本語
lang_zh = 简体中文
lang_ko = 한국어
use_dark = الوضع الداكن
use_light = الوضع الفاتح
city_map_label = خريطة { $city }
city_map_unavailable = الخريطة غير متاحة. لا يزال بإمكانك تخطيط رحلتك وحفظها.
ticket_class = الدرجة
ticket_economy = الدرجة الاقتصادية
ticket_business = درجة رجال الأعمال
ticket_first_class = الدرجة الأولى
round_trip = ذهاب وعودة
one_way = ذهاب فقط
caption_paris = مدينة النور
caption_tokyo = عاصمة اليابان
caption_new_york = التفاحة الكبيرة
caption_london = الدخان الكبير
caption_rome = المدينة الخالدة
caption_barcelona = مدينة غاودي
caption_sydney = مدينة الميناء
caption_moscow = روما الثالثة
caption_cape_town = المدينة الأم
caption_bangkok = مدينة الملائكة
caption_toronto = مدينة الملكة
caption_lisbon = مدينة التلال السبع
caption_dubai = مدينة الذهب
caption_singapore = مدينة الأسد
caption_hong_kong = لؤلؤة الشرق
caption_melbourne = المدينة على الخليج
caption_berlin = المدينة الرمادية
caption_amsterdam = بندقية الشمال
caption_vancouver = مدينة المطر
caption_buenos_aires = باريس الأمريكتين
caption_sao_paulo = سامبا
caption_taipei = الأسواق الليلية وتايبيه 101
caption_istanbul = حيث تلتقي أوروبا بآسيا
caption_mexico_city = مدينة اليونسكو للتصميم
caption_dublin = المدينة الجميلة
caption_las_vegas = مدينة الخطيئة
caption_rio_de_janeiro = المدينة الرائعة
caption_cairo = باريس النيل
city_paris = باريس
city_tokyo = طوكيو
city_new_york = نيويورك
city_london = لندن
city_rome = روما
city_barcelona = برشلونة
city_sydney = سيدني
city_moscow = موسكو
city_cape_town = كيب تاون
city_bangkok = بانكوك
city_toronto = تورنتو
city_lisbon = لشبونة
city_dubai = دبي
city_singapore = سنغافورة
city_hong_kong = هونغ كونغ
city_melbourne = ملبورن
city_berlin = برلين
city_amsterdam = أمستردام
city_vancouver = فانكوفر
city_buenos_aires = بوينس آيرس
city_sao_paulo = ساو باولو
city_taipei = تايبيه
city_istanbul = إسطنبول
city_mexico_city = مدينة مكسيكو
city_dublin = دبلن
city_las_vegas = لاس فيغاس
city_rio_de_janeiro = ريو دي جانيرو
city_cairo = القاهرة
discover = اكتشف
my_trip = رحلتي
preferences = الإعدادات
collection =
    { NUMBER($count, maximumFractionDigits: 0) ->
        [zero] { NUMBER($count, maximumFractionDigits: 0) } مدينة. عالم من الإمكانات.
        [one] { NUMBER($count, maximumFractionDigits: 0) } مدينة. عالم من الإمكانات.
        [two] { NUMBER($count, maximumFractionDigits: 0) } مدينتان. عالم من الإمكانات.
        [few] { NUMBER($count, maximumFractionDigits: 0) } مدن. عالم من الإمكانات.
        [many] { NUMBER($count, maximumFractionDigits: 0) } مدينة. عالم من الإمكانات.
       *[other] { NUMBER($count, maximumFractionDigits: 0) } مدينة. عالم من الإمكانات.
    }
escape_caption = اعثر على مكان يبقى معك.
trip_name = اسم الرحلة
trip_name_hint = بعض الوقت بعيدًا
stay = الإقامة
stay_length =
    { NUMBER($count, maximumFractionDigits: 0) ->
        [zero] { NUMBER($count, maximumFractionDigits: 0) } ليلة
        [one] { NUMBER($count, maximumFractionDigits: 0) } ليلة
        [two] { NUMBER($count, maximumFractionDigits: 0) } ليلتان
        [few] { NUMBER($count, maximumFractionDigits: 0) } ليالٍ
        [many] { NUMBER($count, maximumFractionDigits: 0) } ليلة
       *[other] { NUMBER($count, maximumFractionDigits: 0) } ليلة
    }
save_trip = احفظ رحلتي
trip_empty = فصلك التالي يبدأ هنا.
trip_saved = رحلتك جاهزة لتحلم بها.
saved_note = محفوظة لهذه الجلسة فقط. هذا عرض توضيحي لإلهام السفر، وليس خدمة حجز.
edit_trip = تابع الاستكشاف
artwork_note = رسوم توضيحية صُنعت من أجل Vesk · صُنع باستخدام Vesk
choose_city = إلى أين ستذهب؟
search_cities = ابحث عن مدن أو دول
no_cities = لا توجد مدن تطابق بحثك.
map_heading = استكشف العالم
map_hint = اختر دبوسًا لتخطط لزيارتك.
map_world = عرض العالم
map_zoom_in = تكبير
map_zoom_out = تصغير
map_loading = جارٍ تحميل الخريطة…
map_unavailable = الخريطة غير متاحة. لا يزال بإمكانك تصفح كل المدن أعلاه.
departure = المغادرة
departing_on = المغادرة في { DATETIME($date, dateStyle: "long") }
return_on = العودة في { DATETIME($date, dateStyle: "long") }
travelers = المسافرون
traveler_count =
    { NUMBER($count, maximumFractionDigits: 0) ->
        [zero] المسافرون: { NUMBER($count, maximumFractionDigits: 0) }
        [one] المسافر: { NUMBER($count, maximumFractionDigits: 0) }
        [two] المسافران: { NUMBER($count, maximumFractionDigits: 0) }
        [few] المسافرون: { NUMBER($count, maximumFractionDigits: 0) }
        [many] المسافرون: { NUMBER($count, maximumFractionDigits: 0) }
       *[other] المسافرون: { NUMBER($count, maximumFractionDigits: 0) }
    }
interests = الاهتمامات
interest_mixed = قليل من كل شيء
interest_culture = الثقافة والطعام
interest_nature = الطبيعة والهواء الطلق
