-- A theory over two others: lengths of lists and naturals.
module ListProps where

import Theory.Prelude
import Lists
import Nat

toNat :: Int -> Nat
toNat 0 = Z
toNat n = S (toNat (n - 1))

lenNat :: [a] -> Nat
lenNat xs = toNat (len xs)

lenApp xs ys = [] |= len (xs +++ ys) <=> len xs + len ys
