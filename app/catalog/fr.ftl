# Vesk Travel : français.
app_title = Vesk Travel
language = Langue
lang_en = English
lang_fr = Français
lang_ar = العربية
restart_direction = Redémarrez dans la langue choisie pour changer le sens de la mise en page.
lang_de = Deutsch
lang_ja = 日本語
lang_zh = 简体中文
lang_ko = 한국어
use_dark = Mode sombre
use_light = Mode clair
city_map_label = Carte de { $city }
city_map_unavailable = La carte est indisponible. Vous pouvez tout de même planifier et enregistrer votre voyage.
ticket_class = Classe
ticket_economy = Économique
ticket_business = Affaires
ticket_first_class = Première classe
round_trip = Aller-retour
one_way = Aller simple
caption_paris = La Ville Lumière
caption_tokyo = La capitale du Japon
caption_new_york = La Grosse Pomme
caption_london = La Grande Fumée
caption_rome = La Ville éternelle
caption_barcelona = La ville de Gaudí
caption_sydney = La ville du port
caption_moscow = La Troisième Rome
caption_cape_town = La Ville mère
caption_bangkok = La Cité des anges
caption_toronto = La Ville reine
caption_lisbon = La ville aux sept collines
caption_dubai = La Cité de l’or
caption_singapore = La Cité du lion
caption_hong_kong = La Perle de l’Orient
caption_melbourne = La ville sur la baie
caption_berlin = La Ville grise
caption_amsterdam = La Venise du Nord
caption_vancouver = La ville de la pluie
caption_buenos_aires = Le Paris des Amériques
caption_sao_paulo = Sampa
caption_taipei = Marchés de nuit et Taipei 101
caption_istanbul = Là où l’Europe rencontre l’Asie
caption_mexico_city = Ville UNESCO du design
caption_dublin = La Belle Ville
caption_las_vegas = La Ville du péché
caption_rio_de_janeiro = La Ville merveilleuse
caption_cairo = Le Paris du Nil
city_paris = Paris
city_tokyo = Tokyo
city_new_york = New York
city_london = Londres
city_rome = Rome
city_barcelona = Barcelone
city_sydney = Sydney
city_moscow = Moscou
city_cape_town = Le Cap
city_bangkok = Bangkok
city_toronto = Toronto
city_lisbon = Lisbonne
city_dubai = Dubaï
city_singapore = Singapour
city_hong_kong = Hong Kong
city_melbourne = Melbourne
city_berlin = Berlin
city_amsterdam = Amsterdam
city_vancouver = Vancouver
city_buenos_aires = Buenos Aires
city_sao_paulo = São Paulo
city_taipei = Taipei
city_istanbul = Istanbul
city_mexico_city = Mexico
city_dublin = Dublin
city_las_vegas = Las Vegas
city_rio_de_janeiro = Rio de Janeiro
city_cairo = Le Caire
discover = Découvrir
my_trip = Mon voyage
preferences = Réglages
collection =
    { NUMBER($count, maximumFractionDigits: 0) ->
        [one] { NUMBER($count, maximumFractionDigits: 0) } ville. Un monde de possibilités.
       *[other] { NUMBER($count, maximumFractionDigits: 0) } villes. Un monde de possibilités.
    }
escape_caption = Trouvez un endroit qui vous marquera.
trip_name = Nom du voyage
trip_name_hint = Un peu de temps ailleurs
stay = Séjour
stay_length =
    { NUMBER($count, maximumFractionDigits: 0) ->
        [one] { NUMBER($count, maximumFractionDigits: 0) } nuit
       *[other] { NUMBER($count, maximumFractionDigits: 0) } nuits
    }
save_trip = Enregistrer mon voyage
trip_empty = Votre prochain chapitre commence ici.
trip_saved = Votre voyage, prêt à faire rêver.
saved_note = Enregistré pour cette session. Ceci est une démo d’inspiration de voyage, pas un service de réservation.
edit_trip = Continuer à explorer
artwork_note = Illustrations créées pour Vesk · Réalisé avec Vesk
choose_city = Où irez-vous ?
search_cities = Rechercher des villes ou des pays
no_cities = Aucune ville ne correspond à votre recherche.
map_heading = Explorez le monde
map_hint = Choisissez une épingle pour planifier votre visite.
map_world = Vue du monde
map_zoom_in = Zoom avant
map_zoom_out = Zoom arrière
map_loading = Chargement de la carte…
map_unavailable = La carte est indisponible. Vous pouvez quand même parcourir toutes les villes ci-dessus.
departure = Départ
departing_on = Départ le { DATETIME($date, dateStyle: "long") }
return_on = Retour le { DATETIME($date, dateStyle: "long") }
travelers = Voyageurs
traveler_count =
    { NUMBER($count, maximumFractionDigits: 0) ->
        [one] Voyageur : { NUMBER($count, maximumFractionDigits: 0) }
       *[other] Voyageurs : { NUMBER($count, maximumFractionDigits: 0) }
    }
interests = Centres d’intérêt
interest_mixed = Un peu de tout
interest_culture = Culture et gastronomie
interest_nature = Plein air et nature
