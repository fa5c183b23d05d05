-- A theory with its own map.
module MyMap where

import Prelude hiding (map)
import Theory.Prelude

map :: (a -> b) -> [a] -> [b]
map _ [] = []
map f (x : xs) = f x : map f xs
