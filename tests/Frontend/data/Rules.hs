-- Rules with arguments and premises over the naturals.
module Rules where

import Theory.Prelude
import Nat

addComm m n = [] |= add m n <=> add n m

addAssoc k m n = [] |= add (add k m) n <=> add k (add m n)

guarded x y = [[] |- isNat x, [isNat y] |- isNat x] |= add x y ==> add y x

compose f g x = [] |= f (g x) <=> (f . g) x

eqRule x = [] |= [] |- x === (x :: Nat)
